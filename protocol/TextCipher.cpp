/*
 * Enciphers text with nettle's DES, one 8-byte block at a time under the same key, and exchanges
 * the result as Base64. The key comes from a pass phrase through deriveCipherKey, or directly
 * through withKey. setKey stores it and prepares the context, which both directions then only
 * read.
 */
#include "protocol/TextCipher.h"

#include <cstring>

#include "protocol/Base64.h"

namespace kro {
namespace {

constexpr std::size_t kBlock = DES_BLOCK_SIZE;

std::uint8_t* asRaw(Buffer& bytes) { return reinterpret_cast<std::uint8_t*>(bytes.data()); }

}  // namespace

TextCipher::TextCipher(std::string_view passPhrase) { SetCipherKey(passPhrase); }

TextCipher TextCipher::withKey(const DesKey& key) {
    TextCipher cipher;
    cipher.setKey(key);
    return cipher;
}

void TextCipher::SetCipherKey(std::string_view passPhrase) { setKey(deriveCipherKey(passPhrase)); }

void TextCipher::setKey(const DesKey& key) {
    m_key = key;
    // A weak key still enciphers; the return value only reports weakness, which peers accept.
    des_set_key(&m_context, m_key.data());
}

std::string TextCipher::EncryptText(std::string_view text) const {
    // Whole blocks of the text, then one last block: the rest, zeros, and the rest's length in byte 7.
    const std::size_t whole = text.size() / kBlock * kBlock;
    // Example: a 10-byte text gives whole 8 and a 16-byte buffer, with the text in bytes 0..9,
    // zeros up to byte 14 and 2 in byte 15. An 8-byte text gets a whole extra block ending in 0.
    Buffer blocks(whole + kBlock);
    std::memcpy(blocks.data(), text.data(), text.size());
    blocks.back() = static_cast<std::byte>(text.size() - whole);
    des_encrypt(&m_context, blocks.size(), asRaw(blocks), asRaw(blocks));
    return encodeBase64(blocks);
}

std::string TextCipher::DecryptText(std::string_view cipherText) const {
    Buffer blocks;
    switch (decodeBase64(cipherText, blocks)) {
        case Base64Error::None:
            break;
        case Base64Error::InvalidCharacter:
            throw CipherError(std::string(kInvalidBase64Character));
        case Base64Error::IncompleteGroup:
            throw CipherError(std::string(kInvalidFileFormat));
    }
    if (blocks.empty() || blocks.size() % kBlock != 0) throw CipherError(std::string(kInvalidFileFormat));
    des_decrypt(&m_context, blocks.size(), asRaw(blocks), asRaw(blocks));
    const std::size_t lastCount = std::to_integer<std::size_t>(blocks.back());
    // EncryptText only ever stores 0..7 in the last byte, so a larger value is refused. Otherwise
    // a 16-byte result ending in 2 yields 16 - 8 + 2 = 10 bytes.
    if (lastCount >= kBlock) throw CipherError(std::string(kInvalidFileFormat));
    const std::size_t length = blocks.size() - kBlock + lastCount;
    return std::string(asText(ByteView(blocks).first(length)));
}

}  // namespace kro
