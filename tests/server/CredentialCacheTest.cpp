/*
 * Checks that CredentialCache confirms a password only for the user and stored hash it was
 * remembered with, and that separate caches do not see each other's entries.
 */
#include "server/core/CredentialCache.h"

#include <gtest/gtest.h>

namespace kro::test {

using namespace kro::server;
namespace {

TEST(CredentialCache, MatchesOnlyTheRememberedPasswordForTheSameStoredHash) {
    CredentialCache cache;
    EXPECT_FALSE(cache.matches("ALICE", "$hash1", "pw")) << "nothing is known before a full check";
    cache.remember("ALICE", "$hash1", "pw");
    EXPECT_TRUE(cache.matches("ALICE", "$hash1", "pw"));
    EXPECT_FALSE(cache.matches("ALICE", "$hash1", "pW"));
    // A different stored hash for the same user misses, so a changed password always goes through
    // the full check.
    EXPECT_FALSE(cache.matches("ALICE", "$hash2", "pw")) << "a changed password needs the full check";
    EXPECT_FALSE(cache.matches("BOB", "$hash1", "pw"));
}

TEST(CredentialCache, TwoCachesDoNotShareTheirKeys) {
    CredentialCache first;
    CredentialCache second;
    first.remember("ALICE", "$hash", "pw");
    // An entry remembered in one cache is not found in another with the same inputs.
    EXPECT_FALSE(second.matches("ALICE", "$hash", "pw"));
}

}  // namespace
}  // namespace kro::test
