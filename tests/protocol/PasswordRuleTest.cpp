/*
 * Checks that passwordProblem allows one to seven bytes, and that an accepted password still fits
 * the password field of the sign-in record once it is enciphered and round-tripped.
 */
#include "protocol/PasswordRule.h"

#include <gtest/gtest.h>

#include "protocol/SessionRecords.h"
#include "protocol/TextCipher.h"
#include "protocol/WireSettings.h"

namespace kro {
namespace {

TEST(PasswordRule, OneToSevenBytesAreAcceptedAndFitTheSignInRecord) {
    for (const std::string password : {"a", "1234567"}) {
        EXPECT_EQ(passwordProblem(password), std::nullopt) << password;
        // It is the cipher text that goes into the record. Seven bytes encipher to 12 characters
        // and eight to 24, and the password field starts at offset 21 with the relogin byte at 42,
        // so only the shorter form can fit.
        const std::string cipherText = TextCipher(kDefaultCipherPassPhrase).EncryptText(password);
        Buffer record(kLoginRecSize);
        encode(LoginRec{"user", cipherText, 0}, record);
        LoginRec decoded;
        ASSERT_TRUE(decode(record, decoded));
        EXPECT_EQ(decoded.password, cipherText) << "the whole cipher text fits the field";
    }
}

TEST(PasswordRule, LongerPasswordsAreRefusedWithAClearMessage) {
    EXPECT_EQ(passwordProblem("12345678"), std::string(kPasswordTooLong));
    // Seven characters of a multi-byte code page are more than seven bytes.
    EXPECT_EQ(passwordProblem("\xE5\xAF\x86\xE7\xA0\x81\xE5\xAF\x86"), std::string(kPasswordTooLong));
}

TEST(PasswordRule, EmptyIsRefusedWithAClearMessage) { EXPECT_EQ(passwordProblem(""), std::string(kPasswordEmpty)); }

// Building the string with an explicit length of 4 keeps the embedded NUL; a plain literal would
// stop at the NUL and test "ab".
TEST(PasswordRule, NulIsRefused) { EXPECT_TRUE(passwordProblem(std::string("ab\0c", 4))); }

}  // namespace
}  // namespace kro
