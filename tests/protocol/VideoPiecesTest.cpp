/*
 * VideoCutter splits a picture into video datagrams that carry at most 441 bytes each. It numbers
 * pictures from one for each cutter and pieces from one for each picture, and marks the last
 * piece. VideoJoiner takes parsed pieces one at a time and returns the picture once the last piece
 * completes it. The tests cover cut sizes, the joiner's refusal of lost, foreign or inconsistent
 * pieces, the size limits, and a picture starting clean after a broken one. Picture number zero is
 * taken as a whole picture.
 */
#include "protocol/VideoPieces.h"

#include <gtest/gtest.h>

#include <numeric>

#include "protocol/Fields.h"

namespace kro {
namespace {

constexpr const char* kCallId = "{6B29FC40-CA47-1067-B31D-00DD010662DA}";

// Bytes follow i*7 + seed, so a piece out of order or taken from another picture changes the
// content. The seed tells apart pictures of the same size.
Buffer picture(std::size_t size, std::uint8_t seed = 0) {
    Buffer bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::byte>((i * 7 + seed) & 0xFF);
    return bytes;
}

struct Piece {
    VideoRec rec;
    ByteView bytes;
};

// Fails the current test if the datagram does not parse. The returned bytes point into the
// datagram, so the datagram must outlive the Piece.
Piece parse(const Buffer& datagram) {
    Piece piece;
    EXPECT_TRUE(parseVideo(datagram, piece.rec, piece.bytes));
    return piece;
}

struct CutCase {
    const char* name;
    std::size_t pictureSize;
    std::vector<std::size_t> datagramSizes;
    friend void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }
};

class CutPictureTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutPictureTest, CutsIntoPiecesOf441AndARest) {
    const auto& c = GetParam();
    VideoCutter cutter;
    const Buffer whole = picture(c.pictureSize);
    const auto datagrams = cutter.cut(kCallId, 176, 144, whole);
    ASSERT_EQ(datagrams.size(), c.datagramSizes.size());
    for (std::size_t i = 0; i < datagrams.size(); ++i) {
        EXPECT_EQ(datagrams[i].size(), c.datagramSizes[i]) << "datagram " << i;
        const Piece piece = parse(datagrams[i]);
        // pieceIndex counts from 1, and lastPiece is set only on the final datagram.
        EXPECT_EQ(piece.rec.pieceIndex, i + 1);
        EXPECT_EQ(piece.rec.lastPiece, i + 1 == datagrams.size());
        EXPECT_EQ(piece.rec.pictureNumber, 1);
        EXPECT_EQ(piece.rec.totalLength, c.pictureSize);
        EXPECT_EQ(piece.rec.width, 176);
        EXPECT_EQ(piece.rec.height, 144);
    }
}

// Each datagram is 71 fixed bytes plus its piece. So 441 bytes gives 512, 300 gives 371, and 1000
// splits into 441 + 441 + 118, which gives 512, 512 and 189. An empty picture produces no
// datagrams.
INSTANTIATE_TEST_SUITE_P(Cases, CutPictureTest,
                         ::testing::Values(CutCase{"bytes_882", 882, {512, 512}}, CutCase{"bytes_441", 441, {512}},
                                           CutCase{"bytes_300", 300, {371}}, CutCase{"bytes_1000", 1000, {512, 512, 189}},
                                           CutCase{"empty_sends_nothing", 0, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VideoCutter, NumbersPicturesFromOneUpward) {
    VideoCutter cutter;
    for (std::int32_t expected = 1; expected <= 3; ++expected) {
        const auto datagrams = cutter.cut(kCallId, 176, 144, picture(100));
        ASSERT_EQ(datagrams.size(), 1u);
        EXPECT_EQ(parse(datagrams[0]).rec.pictureNumber, expected);
    }
}

TEST(VideoJoiner, JoinsEveryCutPictureBackExactly) {
    VideoCutter cutter;
    VideoJoiner joiner;
    // The sizes straddle the 441-byte piece: 441 fits in one piece, 442 needs two, and 65535 needs
    // 149.
    for (std::size_t size : {1u, 300u, 441u, 442u, 882u, 5000u, 65535u}) {
        const Buffer whole = picture(size, static_cast<std::uint8_t>(size));
        // Holds the result of the latest take, so only the final piece's answer is checked.
        std::optional<ByteView> joined;
        for (const auto& datagram : cutter.cut(kCallId, 352, 288, whole)) {
            const Piece piece = parse(datagram);
            joined = joiner.take(piece.rec, piece.bytes);
        }
        ASSERT_TRUE(joined) << size;
        EXPECT_TRUE(std::equal(joined->begin(), joined->end(), whole.begin(), whole.end())) << size;
    }
}

TEST(VideoJoiner, LostPieceDropsTheRestOfItsPictureAndTheNextPictureStartsClean) {
    VideoCutter cutter;
    VideoJoiner joiner;
    const auto first = cutter.cut(kCallId, 176, 144, picture(1200, 1));
    ASSERT_EQ(first.size(), 3u);
    Piece piece = parse(first[0]);
    EXPECT_FALSE(joiner.take(piece.rec, piece.bytes));
    // Piece 3 of 3 arrives after piece 1 while piece 2 is missing, so the joiner must not return a
    // picture with a hole.
    piece = parse(first[2]);  // piece 2 was lost
    EXPECT_FALSE(joiner.take(piece.rec, piece.bytes));

    // The same cutter numbers this picture 2. The joiner must start it afresh even though the
    // first picture was never finished.
    const Buffer secondPicture = picture(600, 2);
    std::optional<ByteView> joined;
    for (const auto& datagram : cutter.cut(kCallId, 176, 144, secondPicture)) {
        piece = parse(datagram);
        joined = joiner.take(piece.rec, piece.bytes);
    }
    ASSERT_TRUE(joined);
    EXPECT_TRUE(std::equal(joined->begin(), joined->end(), secondPicture.begin(), secondPicture.end()));
}

TEST(VideoJoiner, PieceOfAnotherPictureBreaksTheAssembly) {
    VideoCutter cutter;
    VideoJoiner joiner;
    const auto first = cutter.cut(kCallId, 176, 144, picture(900, 1));
    const auto second = cutter.cut(kCallId, 176, 144, picture(900, 2));
    Piece piece = parse(first[0]);
    EXPECT_FALSE(joiner.take(piece.rec, piece.bytes));
    // Piece 2 of the next picture arrives in the middle. After it, even the first picture's
    // genuine piece 2 is refused.
    piece = parse(second[1]);
    EXPECT_FALSE(joiner.take(piece.rec, piece.bytes));
    piece = parse(first[1]);
    EXPECT_FALSE(joiner.take(piece.rec, piece.bytes)) << "the broken picture does not continue";
}

TEST(VideoJoiner, PieceAnnouncingAnotherTotalDoesNotFit) {
    VideoCutter cutter;
    VideoJoiner joiner;
    const auto datagrams = cutter.cut(kCallId, 176, 144, picture(900));
    Piece piece = parse(datagrams[0]);
    EXPECT_FALSE(joiner.take(piece.rec, piece.bytes));
    piece = parse(datagrams[1]);
    // A total that differs from the one the first piece announced makes the piece unfit for the
    // picture being joined.
    piece.rec.totalLength = 5000;
    EXPECT_FALSE(joiner.take(piece.rec, piece.bytes));
    piece = parse(datagrams[2]);
    EXPECT_FALSE(joiner.take(piece.rec, piece.bytes)) << "the broken picture does not continue";
}

TEST(VideoJoiner, PictureNumberZeroIsAWholePicture) {
    VideoJoiner joiner;
    const Buffer whole = picture(200);
    // Picture number 0, piece 1 and last, 176 by 144, with the piece and the total both 200 bytes.
    const VideoRec rec{kCallId, 0, 1, true, 176, 144, 200, 200};
    const auto joined = joiner.take(rec, whole);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->size(), 200u);
}

struct LimitCase {
    const char* name;
    VideoRec rec;
    std::size_t pieceSize;
    friend void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }
};

class JoinerLimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(JoinerLimitTest, DropsPicturesBeyondTheLimits) {
    VideoJoiner joiner;
    const Buffer piece = picture(GetParam().pieceSize);
    EXPECT_FALSE(joiner.take(GetParam().rec, piece));
}

// A picture is refused if it is wider than 352 or taller than 288, or if a piece is longer than
// the announced total (100 against 50). Picture zero is subject to the same size limits.
INSTANTIATE_TEST_SUITE_P(Cases, JoinerLimitTest,
                         ::testing::Values(LimitCase{"wider_than_352", {kCallId, 1, 1, true, 353, 288, 0, 100}, 100},
                                           LimitCase{"taller_than_288", {kCallId, 1, 1, true, 352, 289, 0, 100}, 100},
                                           LimitCase{"piece_beyond_announced_total", {kCallId, 1, 1, true, 176, 144, 0, 50}, 100},
                                           LimitCase{"unnumbered_too_wide", {kCallId, 0, 1, true, 1000, 144, 0, 100}, 100}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kro
