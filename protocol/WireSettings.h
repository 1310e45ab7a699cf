#pragma once

#include <string_view>

namespace kro {

// Settings that both programs read with the same names and defaults: the server from its
// config.ini section "Server Info", the client from its local store.
inline constexpr std::string_view kCipherPassPhraseKey = "CipherPassPhrase";
inline constexpr std::string_view kDefaultCipherPassPhrase = "QUBRASTIL507";

inline constexpr std::string_view kWireCodePageKey = "WireCodePage";

}  // namespace kro
