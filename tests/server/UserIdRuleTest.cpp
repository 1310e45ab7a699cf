/*
 * Checks userIdProblem case by case: an accepted id yields nothing, and a refused one yields a
 * message holding the expected fragment.
 */
#include "server/core/UserIdRule.h"

#include <gtest/gtest.h>

#include "QtPrinters.h"

namespace kro::test {

using namespace kro::server;
namespace {

// The rule itself, also for what no shell can pass (NUL), and where it points to.
struct UserIdCase {
    const char* name;
    QString id;
    const char* problem;  // nullptr: the id is accepted
    friend void PrintTo(const UserIdCase& c, std::ostream* os) { *os << c.name; }
};

class UserIdRuleTest : public ::testing::TestWithParam<UserIdCase> {};

TEST_P(UserIdRuleTest, RefusesOnlyControlCharactersAndBlankIdsAndSaysWhere) {
    const auto problem = userIdProblem(GetParam().id);
    if (!GetParam().problem) {
        EXPECT_EQ(problem, std::nullopt);
    } else {
        ASSERT_TRUE(problem);
        // Only a fragment is compared, so the message may say more around it.
        EXPECT_TRUE(problem->contains(GetParam().problem)) << problem->toStdString();
    }
}

// Positions count from 1 and only the first control character is named, so 'a\tb\n' reports the
// tab at position 2, not the line feed at 4. Ids of only spaces count as blank, while inner
// spaces, tildes and letters beyond ASCII pass.
INSTANTIATE_TEST_SUITE_P(
    Cases, UserIdRuleTest,
    ::testing::Values(UserIdCase{"plain", "alice", nullptr},
                      UserIdCase{"space_and_tilde", "al ice~", nullptr},
                      UserIdCase{"beyond_ascii", QStringLiteral(u"zo\u00EB\u5F20"), nullptr},
                      UserIdCase{"first_control", QStringLiteral(u"\u0000x"), "U+0000 at position 1"},
                      UserIdCase{"last_below_space", "ab\x1F", "U+001F at position 3"},
                      UserIdCase{"delete", "abcd\x7F", "U+007F at position 5"},
                      UserIdCase{"first_of_two_controls", "a\tb\n", "U+0009 at position 2"},
                      UserIdCase{"empty", "", "a user needs a user id"},
                      UserIdCase{"only_spaces", "   ", "a user needs a user id"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kro::test
