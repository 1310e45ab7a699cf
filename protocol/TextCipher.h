#pragma once

#include <nettle/des.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "protocol/CipherKey.h"

namespace kro {

// The two failure texts that both programs show and log.
inline constexpr std::string_view kInvalidBase64Character = "Invalid Base64 Character";
inline constexpr std::string_view kInvalidFileFormat = "Invalid file format";

class CipherError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The shared text cipher: DES in ECB mode with a padding of its own, as Base64 text. The key is
// set once at start and only read afterwards, so one instance may serve many threads.
class TextCipher {
public:
    explicit TextCipher(std::string_view passPhrase);
    // A cipher over a key that did not come from a pass phrase (known-answer checks).
    static TextCipher withKey(const DesKey& key);

    void SetCipherKey(std::string_view passPhrase);
    const DesKey& key() const { return m_key; }

    std::string EncryptText(std::string_view text) const;
    // Throws CipherError with kInvalidBase64Character or kInvalidFileFormat.
    std::string DecryptText(std::string_view cipherText) const;

private:
    TextCipher() = default;
    void setKey(const DesKey& key);

    DesKey m_key{};
    des_ctx m_context{};
};

// Cipher text length for a plain text of the given length: 8 * (length / 8 + 1) bytes as Base64.
constexpr std::size_t cipherTextLength(std::size_t plainLength) {
    return 4 * ((8 * (plainLength / 8 + 1) + 2) / 3);
}

}  // namespace kro
