/*
 * Checks the text cipher under the default pass phrase. Decrypting arbitrary input may fail only
 * with CipherError. Encrypting any input must give exactly cipherTextLength bytes, and those bytes
 * must decrypt back to the input.
 */
#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/TextCipher.h"
#include "protocol/WireSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Static, so the key is derived once per process rather than once per input.
    static const kro::TextCipher cipher{kro::kDefaultCipherPassPhrase};
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        cipher.DecryptText(text);
    } catch (const kro::CipherError&) {
    }
    const std::string cipherText = cipher.EncryptText(text);
    if (cipherText.size() != kro::cipherTextLength(text.size()) || cipher.DecryptText(cipherText) != text) {
        __builtin_trap();
    }
    return 0;
}
