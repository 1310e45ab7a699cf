/*
 * Checks that hashPasswords returns one hash per optional password, in input order, for thread
 * counts below, equal to and above the number of passwords. A missing password still gets a
 * distinct hash that no guess verifies, and an empty list gives no hashes.
 */
#include "server/core/PasswordBatch.h"

#include <gtest/gtest.h>

#include "server/core/PasswordHash.h"

namespace kro::test {

using namespace kro::server;
namespace {

class PasswordBatchTest : public ::testing::TestWithParam<unsigned> {};

// More threads than passwords, as many, and fewer: every hash lands at its password's place.
TEST_P(PasswordBatchTest, EachHashBelongsToThePasswordAtItsPlace) {
    // The empty string is a real password that must verify. The missing one at index 2 is only
    // checked for being a hash.
    const std::vector<std::optional<std::string>> passwords = {"one", "two", std::nullopt, "four", "", "six"};
    const auto hashes = hashPasswords(passwords, GetParam());
    ASSERT_EQ(hashes.size(), passwords.size());
    for (std::size_t i = 0; i < passwords.size(); ++i) {
        EXPECT_TRUE(isPasswordHash(hashes[i])) << i;
        if (!passwords[i]) continue;
        EXPECT_TRUE(verifyPassword(hashes[i], *passwords[i])) << i;
        // Compares with the next entry, wrapping around: index 5 is checked against "one". Index 1
        // has a missing neighbour, so that check is skipped.
        const std::size_t other = (i + 1) % passwords.size();
        if (passwords[other]) {
            EXPECT_FALSE(verifyPassword(hashes[i], *passwords[other])) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, PasswordBatchTest, ::testing::Values(1u, 2u, 6u, 16u));

TEST(PasswordBatch, AMissingPasswordLetsNoPasswordIn) {
    const auto hashes = hashPasswords({std::nullopt, std::nullopt}, 2);
    EXPECT_NE(hashes[0], hashes[1]);
    for (const auto& hash : hashes) {
        for (const char* guess : {"", "pw", "0"}) EXPECT_FALSE(verifyPassword(hash, guess)) << guess;
    }
}

TEST(PasswordBatch, NoPasswordsNoHashes) {
    EXPECT_TRUE(hashPasswords({}, 4).empty());
}

}  // namespace
}  // namespace kro::test
