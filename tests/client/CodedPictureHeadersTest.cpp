/*
 * Checks that CodedPictureHeaders::pictureSize reads the frame size announced in a coded picture's
 * layer header, and that isCodable accepts only some sizes. Each table case joins fixed byte runs
 * with a header built by test::layerHeader, then compares the result with the expected size. A
 * std::nullopt expectation means no size may be reported. A second test feeds ever longer prefixes
 * of one header, and a third checks which sizes count as codable.
 */
#include "client/calls/CodedPictureHeaders.h"

#include <gtest/gtest.h>

#include "LayerHeaders.h"

namespace kro::client {
namespace {

using Size = CodedPictureHeaders::Size;
using test::LayerFields;
using test::layerHeader;

const Buffer kSequenceStart = {std::byte{0}, std::byte{0}, std::byte{1}, std::byte{0xB0}, std::byte{0xF1}};
const Buffer kPictureStart = {std::byte{0},    std::byte{0},    std::byte{1},
                              std::byte{0xB6}, std::byte{0x10}, std::byte{0x20}};

// Concatenates the parts in the order given, so each case's bytes reach the reader in the same
// order they are listed.
Buffer join(std::initializer_list<Buffer> parts) {
    Buffer all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// One table row: the bytes to read and the size expected from them. An empty size means
// pictureSize must report none.
struct HeaderCase {
    const char* name;
    Buffer picture;
    std::optional<Size> size;
    // Lets gtest print a failing case by its name instead of dumping the buffer.
    friend void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }
};

// Starts from default LayerFields and lets the lambda change only the fields a case is about. The
// "plain" row shows the defaults announce 160 by 120.
LayerFields fields(auto change) {
    LayerFields f;
    change(f);
    return f;
}

// The rows that expect nullopt are: two headers with different widths, a non-rectangular shape,
// picture bytes before any header, no layer header at all, and an empty buffer. Every other row
// varies optional header fields without changing the announced size, except cif and the huge size.
const HeaderCase kHeaderCases[] = {
    {"plain", join({kSequenceStart, layerHeader({}), kPictureStart}), Size{160, 120}},
    {"cif",
     join({layerHeader(fields([](auto& f) {
               f.width = 352;
               f.height = 288;
           })),
           kPictureStart}),
     Size{352, 288}},
    {"identified_layer", join({layerHeader(fields([](auto& f) { f.identified = true; })), kPictureStart}),
     Size{160, 120}},
    {"extended_aspect_ratio", join({layerHeader(fields([](auto& f) { f.aspectRatio = 15; })), kPictureStart}),
     Size{160, 120}},
    {"control_parameters",
     join({layerHeader(fields([](auto& f) { f.controlParameters = true; })), kPictureStart}), Size{160, 120}},
    {"buffer_parameters",
     join(
         {layerHeader(fields([](auto& f) { f.controlParameters = f.vbvParameters = true; })), kPictureStart}),
     Size{160, 120}},
    {"fixed_rate_of_15", join({layerHeader(fields([](auto& f) { f.fixedRate = true; })), kPictureStart}),
     Size{160, 120}},
    {"fixed_rate_of_30000",
     join({layerHeader(fields([](auto& f) {
               f.fixedRate = true;
               f.timeResolution = 30000;
           })),
           kPictureStart}),
     Size{160, 120}},
    {"fixed_rate_of_1",
     join({layerHeader(fields([](auto& f) {
               f.fixedRate = true;
               f.timeResolution = 1;
           })),
           kPictureStart}),
     Size{160, 120}},
    {"huge_size_is_read_as_it_stands",
     join({layerHeader(fields([](auto& f) {
               f.width = 8191;
               f.height = 4000;
           })),
           kPictureStart}),
     Size{8191, 4000}},
    {"two_layer_headers_agreeing", join({layerHeader({}), kPictureStart, layerHeader({}), kPictureStart}),
     Size{160, 120}},
    {"two_layer_headers_disagreeing",
     join({layerHeader({}), kPictureStart, layerHeader(fields([](auto& f) { f.width = 704; })),
           kPictureStart}),
     std::nullopt},
    {"not_rectangular", join({layerHeader(fields([](auto& f) { f.shape = 2; })), kPictureStart}),
     std::nullopt},
    {"picture_data_first", join({kPictureStart, layerHeader({}), kPictureStart}), std::nullopt},
    {"no_layer_header", join({kSequenceStart, kPictureStart}), std::nullopt},
    {"empty", Buffer{}, std::nullopt},
};

class CodedPictureHeadersTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(CodedPictureHeadersTest, ReadsTheAnnouncedSize) {
    EXPECT_EQ(CodedPictureHeaders::pictureSize(GetParam().picture), GetParam().size);
}

// Uses each case's name as the test suffix, so names must stay unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, CodedPictureHeadersTest, ::testing::ValuesIn(kHeaderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Cut anywhere before its size is complete, a layer header announces nothing.
TEST(CodedPictureHeadersCutTest, AHeaderCutShortAnnouncesNothing) {
    const Buffer header =
        layerHeader(fields([](auto& f) { f.controlParameters = f.vbvParameters = f.fixedRate = true; }));
    // The bit counts sum to 158, and 158 / 8 truncates to 19, so sizeEnds is 4 + 19 = 23. Lengths
    // 0 through 22 must give nullopt, and the 23-byte prefix must give 160 by 120.
    const std::size_t sizeEnds =
        4 + (1 + 8 + 1 + 4 + 1 + 4 + 79 + 2 + 1 + 16 + 1 + 1 + 4 + 1 + 13 + 1 + 13 + 7) / 8;
    for (std::size_t length = 0; length < sizeEnds; ++length) {
        // Streams the length so a failure shows which prefix was wrongly accepted.
        EXPECT_EQ(CodedPictureHeaders::pictureSize(ByteView(header).first(length)), std::nullopt) << length;
    }
    EXPECT_EQ(CodedPictureHeaders::pictureSize(ByteView(header).first(sizeEnds)), (Size{160, 120}));
}

struct CodableCase {
    Size size;
    bool codable;
};

// Among these cases, only positive even sizes no larger than 352 by 288 are expected to be
// codable. 354 or 290 in either place is rejected, as are zero, negative and odd values.
TEST(CodedPictureHeadersCodableTest, EvenSizesUpToWhatPeersJoin) {
    const CodableCase cases[] = {{{160, 120}, true},  {{352, 288}, true},   {{2, 2}, true},
                                 {{0, 120}, false},   {{160, 0}, false},    {{-160, 120}, false},
                                 {{161, 120}, false}, {{160, 119}, false},  {{354, 288}, false},
                                 {{352, 290}, false}, {{8191, 8191}, false}};
    for (const auto& c : cases) EXPECT_EQ(CodedPictureHeaders::isCodable(c.size), c.codable) << c.size;
}

}  // namespace
}  // namespace kro::client
