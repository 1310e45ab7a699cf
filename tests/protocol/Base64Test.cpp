/*
 * Table-driven GoogleTest checks of the Base64 codec. One suite runs each RFC 4648 vector through
 * encodeBase64 and back through decodeBase64. Another feeds malformed text to decodeBase64 and
 * expects a specific Base64Error. Decoded bytes go into a Buffer the caller owns and are compared
 * as text through asText.
 */
#include "protocol/Base64.h"

#include <gtest/gtest.h>

namespace kro {
namespace {

struct RoundCase {
    std::string plain;
    std::string encoded;
    // Prints the encoded form so that a failing parameter is identified by its Base64 text.
    friend void PrintTo(const RoundCase& c, std::ostream* os) { *os << c.encoded; }
};

class Base64RoundTest : public ::testing::TestWithParam<RoundCase> {};

TEST_P(Base64RoundTest, EncodesAndDecodesTheRfcVectors) {
    EXPECT_EQ(encodeBase64(asBytes(GetParam().plain)), GetParam().encoded);
    Buffer decoded;
    // ASSERT rather than EXPECT, so the text comparison below runs only after a successful decode.
    ASSERT_EQ(decodeBase64(GetParam().encoded, decoded), Base64Error::None);
    EXPECT_EQ(asText(decoded), GetParam().plain);
}

INSTANTIATE_TEST_SUITE_P(Rfc4648, Base64RoundTest,
                         ::testing::Values(RoundCase{"", ""}, RoundCase{"f", "Zg=="}, RoundCase{"fo", "Zm8="},
                                           RoundCase{"foo", "Zm9v"}, RoundCase{"foob", "Zm9vYg=="},
                                           RoundCase{"fooba", "Zm9vYmE="}, RoundCase{"foobar", "Zm9vYmFy"},
                                           RoundCase{"\xFF\xFE\xFD", "//79"}));

struct ErrorCase {
    const char* name;
    std::string text;
    Base64Error error;
    friend void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }
};

class Base64ErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(Base64ErrorTest, IsRefused) {
    Buffer decoded;
    EXPECT_EQ(decodeBase64(GetParam().text, decoded), GetParam().error);
}

// Each case names the rule it breaks: a character outside the alphabet's ASCII span, one inside
// the span but not in the alphabet, padding anywhere but the end of the last group, or an embedded
// NUL, built with an explicit length so that the string keeps it. The last case has five
// characters, which leave a group unfinished and give IncompleteGroup instead of InvalidCharacter.
INSTANTIATE_TEST_SUITE_P(
    Cases, Base64ErrorTest,
    ::testing::Values(ErrorCase{"below_plus", "Zm9!", Base64Error::InvalidCharacter},
                      ErrorCase{"above_z", "Zm9{", Base64Error::InvalidCharacter},
                      ErrorCase{"inside_range_not_alphabet", "Zm9@", Base64Error::InvalidCharacter},
                      ErrorCase{"padding_in_a_middle_group", "Zg==Zm9v", Base64Error::InvalidCharacter},
                      ErrorCase{"padding_in_second_place", "Z===", Base64Error::InvalidCharacter},
                      ErrorCase{"nul_byte", std::string("Zm9\0", 4), Base64Error::InvalidCharacter},
                      ErrorCase{"incomplete_group", "Zm9vY", Base64Error::IncompleteGroup}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kro
