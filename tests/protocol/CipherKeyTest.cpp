#include "protocol/CipherKey.h"

#include <gtest/gtest.h>

#include "TestBytes.h"

namespace kro {
namespace {

struct KeyCase {
    const char* name;
    std::string passPhrase;
    std::string keyHex;
    friend void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }
};

class DeriveCipherKeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(DeriveCipherKeyTest, GivesTheKnownKey) {
    const DesKey key = deriveCipherKey(GetParam().passPhrase);
    EXPECT_EQ(test::hexOf(ByteView(reinterpret_cast<const std::byte*>(key.data()), key.size())), GetParam().keyHex);
}

// "abc" is the published vector; the others were computed by a separate implementation of the
// same derivation and cover the empty phrase, a phrase of exactly one stirring and several stirrings.
INSTANTIATE_TEST_SUITE_P(Cases, DeriveCipherKeyTest,
                         ::testing::Values(KeyCase{"abc", "abc", "2A A1 7B AA 76 A4 C4 CD"},
                                           KeyCase{"default_phrase", "QUBRASTIL507", "34 4A 93 FD D4 B0 16 6F"},
                                           KeyCase{"eight_bytes", "12345678", "B7 1B CC FC 7A 8C 64 AA"},
                                           KeyCase{"empty", "", "0B D1 32 AA 83 1C 56 AC"},
                                           KeyCase{"long", "a much longer pass phrase!", "C7 12 B0 1D DC 78 41 CA"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kro
