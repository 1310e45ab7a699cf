/*
 * Checks TextCipher, which enciphers text with DES under a key set from a pass phrase, pads it to
 * whole 8-byte blocks and writes the result as Base64. The rawBlocks and encipherRaw helpers run
 * des_decrypt and des_encrypt directly with the key that TextCipher exposes. This bypasses its
 * padding, so tests can inspect the padded blocks or forge them. Further tests cover the length
 * table, the error texts for bad input, single-bit corruption, a wrong key, and concurrent use of
 * one shared instance.
 */
#include "protocol/TextCipher.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "TestBytes.h"
#include "protocol/Base64.h"
#include "protocol/WireSettings.h"

namespace kro {
namespace {

using test::hexBytes;
using test::hexOf;

// The hex must give at least key.size() bytes; any bytes beyond that are ignored.
DesKey keyOf(std::string_view hex) {
    const Buffer bytes = hexBytes(hex);
    DesKey key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = std::to_integer<std::uint8_t>(bytes[i]);
    return key;
}

// The DES blocks behind a cipher text, deciphered with the raw key: shows the padding as it is.
Buffer rawBlocks(const TextCipher& cipher, std::string_view cipherText) {
    Buffer blocks;
    EXPECT_EQ(decodeBase64(cipherText, blocks), Base64Error::None);
    des_ctx context;
    des_set_key(&context, cipher.key().data());
    auto* raw = reinterpret_cast<std::uint8_t*>(blocks.data());
    // Decrypts in place over the whole buffer, which is a multiple of 8 bytes for any text that
    // EncryptText produced.
    des_decrypt(&context, blocks.size(), raw, raw);
    return blocks;
}

// This is the inverse of rawBlocks. It enciphers blocks built by the caller, so a test can hand
// DecryptText padding that EncryptText would never produce.
std::string encipherRaw(const TextCipher& cipher, Buffer blocks) {
    des_ctx context;
    des_set_key(&context, cipher.key().data());
    auto* raw = reinterpret_cast<std::uint8_t*>(blocks.data());
    des_encrypt(&context, blocks.size(), raw, raw);
    return encodeBase64(blocks);
}

class TextCipherTest : public ::testing::Test {
protected:
    TextCipher m_cipher{kDefaultCipherPassPhrase};
};

TEST_F(TextCipherTest, DesKnownAnswerOfFips) {
    const TextCipher cipher = TextCipher::withKey(keyOf("01 23 45 67 89 AB CD EF"));
    Buffer blocks;
    ASSERT_EQ(decodeBase64(cipher.EncryptText("Now is t"), blocks), Base64Error::None);
    // Eight plain bytes give their own block plus an all-zero padding block, so only the first
    // block is compared against the known answer.
    ASSERT_EQ(blocks.size(), 16u);
    EXPECT_EQ(hexOf(ByteView(blocks).first(8)), "3F A4 0E 8A 98 4D 48 15");
}

struct LengthCase {
    std::size_t plainLength;
    std::size_t cipherLength;
    const char* ending;
    friend void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.plainLength << " bytes"; }
};

class CipherLengthTest : public TextCipherTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(CipherLengthTest, FollowsTheLengthTableAndRoundTrips) {
    const std::string plain(GetParam().plainLength, 'k');
    const std::string cipherText = m_cipher.EncryptText(plain);
    EXPECT_EQ(cipherText.size(), GetParam().cipherLength);
    EXPECT_EQ(cipherText.size(), cipherTextLength(plain.size()));
    const std::string_view ending = GetParam().ending;
    // Base64 pads with '=' unless the enciphered byte count is a multiple of three. Only the last
    // two characters are checked.
    EXPECT_EQ(cipherText.substr(cipherText.size() - 2).find('=') != std::string::npos, !ending.empty());
    if (!ending.empty()) {
        EXPECT_TRUE(cipherText.ends_with(ending)) << cipherText;
    }
    EXPECT_EQ(m_cipher.DecryptText(cipherText), plain);
}

// The last block always carries the leftover bytes. So 7 bytes become 8 enciphered bytes and 12
// characters with one '='. Then 16 bytes become 24 bytes and 32 characters with no '=', and 24
// bytes become 32 bytes and 44 characters with one '='.
INSTANTIATE_TEST_SUITE_P(Table, CipherLengthTest,
                         ::testing::Values(LengthCase{0, 12, "="}, LengthCase{7, 12, "="}, LengthCase{8, 24, "=="},
                                           LengthCase{15, 24, "=="}, LengthCase{16, 32, ""}, LengthCase{23, 32, ""},
                                           LengthCase{24, 44, "="}, LengthCase{31, 44, "="}));

TEST_F(TextCipherTest, EmptyTextIsOneBlockOfZeros) {
    const std::string cipherText = m_cipher.EncryptText("");
    // An empty text still produces a full block, and its count byte is 0.
    EXPECT_EQ(hexOf(rawBlocks(m_cipher, cipherText)), "00 00 00 00 00 00 00 00");
    EXPECT_EQ(m_cipher.DecryptText(cipherText), "");
}

TEST_F(TextCipherTest, EightBytesGiveTheTextBlockAndAZeroBlock) {
    const std::string cipherText = m_cipher.EncryptText("abcdefgh");
    EXPECT_EQ(cipherText.size(), 24u);
    EXPECT_EQ(hexOf(rawBlocks(m_cipher, cipherText)), "61 62 63 64 65 66 67 68 00 00 00 00 00 00 00 00");
}

TEST_F(TextCipherTest, SevenBytesCarryTheirCountInByteSeven) {
    const std::string cipherText = m_cipher.EncryptText("abcdefg");
    EXPECT_EQ(cipherText.size(), 12u);
    // The final block holds the leftover bytes, then zeros, then the leftover count in its last
    // byte. Seven leftover bytes exactly fill the block together with their count, so no extra
    // block is added.
    EXPECT_EQ(hexOf(rawBlocks(m_cipher, cipherText)), "61 62 63 64 65 66 67 07");
}

TEST_F(TextCipherTest, SixteenCharactersGiveThirtyTwoWithoutPadding) {
    const std::string plain = "0123456789ABCDEF";
    const std::string cipherText = m_cipher.EncryptText(plain);
    EXPECT_EQ(cipherText.size(), 32u);
    EXPECT_EQ(cipherText.find('='), std::string::npos);
    EXPECT_EQ(m_cipher.DecryptText(cipherText), plain);
}

TEST_F(TextCipherTest, EveryByteValueSurvives) {
    std::string plain;
    // All 256 byte values are included, NUL and high bytes among them.
    for (int c = 0; c < 256; ++c) plain += static_cast<char>(c);
    EXPECT_EQ(m_cipher.DecryptText(m_cipher.EncryptText(plain)), plain);
}

struct BadCase {
    const char* name;
    std::string cipherText;
    std::string_view error;
    friend void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }
};

class DecryptErrorTest : public TextCipherTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(DecryptErrorTest, FailsWithItsErrorText) {
    try {
        m_cipher.DecryptText(GetParam().cipherText);
        FAIL() << "deciphered " << GetParam().cipherText;
    } catch (const CipherError& error) {
        EXPECT_EQ(error.what(), GetParam().error);
    }
}

// Built once at static initialisation. Nine plain bytes give 16 enciphered bytes and 24
// characters, so cutting to 21 or 20 characters leaves incomplete Base64 and an incomplete block.
const std::string kSample24 = TextCipher(kDefaultCipherPassPhrase).EncryptText("password1");

// Empty input, and input that does not decode to whole 8-byte blocks, both report
// kInvalidFileFormat. Only a character outside the Base64 alphabet reports
// kInvalidBase64Character.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecryptErrorTest,
    ::testing::Values(BadCase{"character_outside_range", "abc!defghijk", kInvalidBase64Character},
                      BadCase{"empty", "", kInvalidFileFormat},
                      BadCase{"not_whole_blocks", "QUJD", kInvalidFileFormat},
                      BadCase{"cut_to_21_characters", kSample24.substr(0, 21), kInvalidFileFormat},
                      BadCase{"cut_to_20_characters", kSample24.substr(0, 20), kInvalidFileFormat}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TextCipherTest, CountByteAboveSevenIsInvalid) {
    // Forges a block whose count byte is 8. A block holds at most seven leftover bytes, so
    // DecryptText must reject it.
    const std::string cipherText = encipherRaw(m_cipher, hexBytes("61 62 63 00 00 00 00 08"));
    EXPECT_THROW(m_cipher.DecryptText(cipherText), CipherError);
}

TEST_F(TextCipherTest, FlippedBitsNeverCrashAndNeverGiveTheOriginal) {
    // 16 bytes give 32 characters without padding, so every bit of the text is significant.
    const std::string plain = "a secret message";
    const std::string cipherText = m_cipher.EncryptText(plain);
    ASSERT_EQ(cipherText.size(), 32u);
    // Every bit of every character is flipped in turn, giving 32 × 8 = 256 variants.
    for (std::size_t i = 0; i < cipherText.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            std::string flipped = cipherText;
            flipped[i] = static_cast<char>(flipped[i] ^ (1 << bit));
            try {
                // A flip can produce a character outside the alphabet or a bad count byte, so a
                // thrown CipherError also counts as a pass. Only getting the original text back
                // fails.
                EXPECT_NE(m_cipher.DecryptText(flipped), plain) << "position " << i << " bit " << bit;
            } catch (const CipherError&) {
            }
        }
    }
}

TEST_F(TextCipherTest, AnotherKeyDoesNotGiveTheText) {
    const TextCipher other("another phrase");
    const std::string cipherText = m_cipher.EncryptText("hello");
    EXPECT_NE(other.EncryptText("hello"), cipherText);
    try {
        EXPECT_NE(other.DecryptText(cipherText), "hello");
    } catch (const CipherError&) {
    }
}

TEST_F(TextCipherTest, ManyThreadsShareOneCipher) {
    const std::string plain = "shared across threads";
    const std::string expected = m_cipher.EncryptText(plain);
    std::vector<std::thread> threads;
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        // Four threads each run 2000 encrypt-and-decrypt pairs on the shared m_cipher. Each thread
        // counts only into its own slot, so no two threads write to the same int.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                if (m_cipher.EncryptText(plain) != expected || m_cipher.DecryptText(expected) != plain) ++mismatches[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // The whole vector is compared, so a failure shows which thread saw mismatches.
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST_F(TextCipherTest, SetCipherKeyReplacesTheKey) {
    TextCipher cipher("abc");
    // The key set from this phrase is pinned as hex, so any change to how a phrase becomes a key
    // fails here.
    EXPECT_EQ(hexOf(ByteView(reinterpret_cast<const std::byte*>(cipher.key().data()), 8)), "2A A1 7B AA 76 A4 C4 CD");
    cipher.SetCipherKey(kDefaultCipherPassPhrase);
    // After SetCipherKey, the instance holds exactly the key of an instance constructed from the
    // same phrase.
    EXPECT_EQ(cipher.key(), m_cipher.key());
}

}  // namespace
}  // namespace kro
