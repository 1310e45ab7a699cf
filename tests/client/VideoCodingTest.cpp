/*
 * Encodes camera-like pictures and decodes them again, requiring each result to come back close to
 * what was taken, as measured by psnr. The tests check that each coded picture decodes on its own
 * in a fresh decoder, and that one decoder follows pictures of changing size. They check that
 * wrong, oversized and invalid sizes are refused. Coded pictures are cut into datagrams by
 * VideoCutter and rejoined by VideoJoiner under reordering, loss and duplication, and only whole
 * pictures may be shown. Damaged bytes must neither crash the decoder nor keep it from decoding
 * the next intact picture.
 */
#include "client/calls/VideoEncoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <numeric>
#include <random>

#include "LayerHeaders.h"
#include "VideoPictures.h"
#include "client/calls/CodedPictureHeaders.h"
#include "client/calls/VideoDecoder.h"
#include "protocol/UdpRecords.h"
#include "protocol/VideoPieces.h"

namespace kro::client {
namespace {

using test::cameraPicture;
using test::psnr;

// The lowest psnr a decoded picture may score against the picture it came from.
constexpr double kMinPsnr = 30;
// A fixed call identifier handed to the cutter for every picture.
constexpr const char* kCallId = "{6B29FC40-CA47-1067-B31D-00DD010662DA}";

struct Size {
    int width;
    int height;
};

std::string sizeName(const Size& size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// ByteView only views bytes held elsewhere, so a Buffer copy is needed wherever a coded picture is
// kept across later encode calls.
Buffer copyOf(ByteView bytes) {
    return {bytes.begin(), bytes.end()};
}

// The outcome check is a non-fatal expectation, so on failure the test goes on with whatever bytes
// the result holds; a refused result holds none.
Buffer coded(VideoEncoder& encoder, const I420Picture& picture) {
    const auto result = encoder.encode(picture);
    EXPECT_EQ(result.outcome, VideoEncoder::Outcome::Coded);
    return copyOf(result.picture);
}

class VideoCodingTest : public ::testing::TestWithParam<Size> {
protected:
    int width() const { return GetParam().width; }
    int height() const { return GetParam().height; }
};

TEST_P(VideoCodingTest, EveryPictureComesBackCloseToWhatWasTaken) {
    VideoEncoder encoder(VideoCodecLibrary::shared(), width(), height());
    VideoDecoder decoder(VideoCodecLibrary::shared());
    ASSERT_TRUE(encoder.isReady()) << encoder.errorText();
    ASSERT_TRUE(decoder.isReady()) << decoder.errorText();
    for (int number = 0; number < 8; ++number) {
        const I420Picture taken = cameraPicture(width(), height(), number);
        const Buffer bytes = coded(encoder, taken);
        ASSERT_FALSE(bytes.empty());
        // 65535 is the most a 16-bit total of the pieces can announce.
        EXPECT_LE(bytes.size(), 65535u);
        // The extra parentheses stop the comma inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(CodedPictureHeaders::pictureSize(bytes), (CodedPictureHeaders::Size{width(), height()}));
        const I420Picture* shown = decoder.decode(bytes);
        ASSERT_NE(shown, nullptr) << "picture " << number;
        EXPECT_EQ(shown->width(), width());
        EXPECT_EQ(shown->height(), height());
        EXPECT_GE(psnr(*shown, taken), kMinPsnr) << "picture " << number;
    }
}

// One encoder serves the whole call, yet any of its pictures decodes without the ones before.
TEST_P(VideoCodingTest, EachPictureDecodesOnItsOwn) {
    VideoEncoder encoder(VideoCodecLibrary::shared(), width(), height());
    std::vector<Buffer> pictures;
    for (int number = 0; number < 5; ++number)
        pictures.push_back(coded(encoder, cameraPicture(width(), height(), number)));
    // Picture 4 is decoded before picture 2, each in a fresh decoder, so neither can lean on state
    // left by earlier pictures.
    for (int number : {4, 2}) {
        VideoDecoder freshDecoder(VideoCodecLibrary::shared());
        const I420Picture* shown = freshDecoder.decode(pictures[std::size_t(number)]);
        ASSERT_NE(shown, nullptr) << "picture " << number;
        EXPECT_GE(psnr(*shown, cameraPicture(width(), height(), number)), kMinPsnr);
        // Picture number+20 is a different scene of the same size. Scoring lower against it shows
        // the decoder returned the picture that was sent, not just any plausible one.
        EXPECT_LT(psnr(*shown, cameraPicture(width(), height(), number + 20)),
                  psnr(*shown, cameraPicture(width(), height(), number)))
            << "the decoded picture is the one that was sent";
    }
}

TEST_P(VideoCodingTest, APictureOfAnotherSizeIsNotCoded) {
    VideoEncoder encoder(VideoCodecLibrary::shared(), width(), height());
    // A half-size picture fails, yet the encoder stays usable: the next picture of the right size
    // still codes.
    EXPECT_EQ(encoder.encode(cameraPicture(width() / 2, height() / 2, 0)).outcome,
              VideoEncoder::Outcome::Failed);
    EXPECT_EQ(encoder.encode(cameraPicture(width(), height(), 0)).outcome, VideoEncoder::Outcome::Coded);
}

INSTANTIATE_TEST_SUITE_P(Sizes, VideoCodingTest, ::testing::Values(Size{160, 120}, Size{352, 288}),
                         [](const auto& info) { return sizeName(info.param); });

TEST(VideoDecoderTest, TakesEachPicturesSizeFromThePicture) {
    VideoEncoder large(VideoCodecLibrary::shared(), 352, 288);
    VideoEncoder small(VideoCodecLibrary::shared(), 160, 120);
    VideoEncoder odd(VideoCodecLibrary::shared(), 176, 144);
    VideoDecoder decoder(VideoCodecLibrary::shared());
    // The last step goes back to the large size after two smaller ones, so the decoder must switch
    // sizes in both directions.
    for (VideoEncoder* encoder : {&large, &small, &odd, &large}) {
        const I420Picture taken = cameraPicture(encoder->width(), encoder->height(), 7);
        const I420Picture* shown = decoder.decode(coded(*encoder, taken));
        ASSERT_NE(shown, nullptr) << encoder->width();
        EXPECT_EQ(shown->width(), encoder->width());
        EXPECT_EQ(shown->height(), encoder->height());
        EXPECT_GE(psnr(*shown, taken), kMinPsnr);
    }
}

// A picture of pure noise codes to far more than the 16-bit total of the pieces can announce.
TEST(VideoEncoderTest, APictureTooLargeForItsPiecesIsRefusedAndTheNextGoesOut) {
    VideoEncoder encoder(VideoCodecLibrary::shared(), 352, 288);
    I420Picture noise(352, 288);
    // A fixed seed gives the same noise every run, so the picture is always too large.
    std::mt19937 random(7);
    for (auto plane : {noise.y(), noise.u(), noise.v()})
        std::generate(plane.begin(), plane.end(), [&] { return std::uint8_t(random()); });
    const auto refused = encoder.encode(noise);
    EXPECT_EQ(refused.outcome, VideoEncoder::Outcome::TooLarge);
    // A refused picture carries no bytes, and the next encode still codes.
    EXPECT_TRUE(refused.picture.empty());
    const auto next = encoder.encode(cameraPicture(352, 288, 1));
    EXPECT_EQ(next.outcome, VideoEncoder::Outcome::Coded);
    EXPECT_FALSE(next.picture.empty());
}

struct RefusedSize {
    const char* name;
    Size size;
    friend void PrintTo(const RefusedSize& c, std::ostream* os) { *os << c.name; }
};

class EncoderSizeTest : public ::testing::TestWithParam<RefusedSize> {};

TEST_P(EncoderSizeTest, IsRefusedWithItsReason) {
    const auto& size = GetParam().size;
    VideoEncoder encoder(VideoCodecLibrary::shared(), size.width, size.height);
    EXPECT_FALSE(encoder.isReady());
    EXPECT_NE(encoder.errorText().find(sizeName(size)), std::string::npos) << encoder.errorText();
    EXPECT_EQ(encoder.encode(I420Picture(size.width, size.height)).outcome, VideoEncoder::Outcome::Failed);
}

// 352x288 codes elsewhere in these tests, while 354 wide or 290 tall is refused. Odd sizes and 0x0
// are refused as well. The error text must contain the size written as sizeName gives it, for
// example "161x120".
INSTANTIATE_TEST_SUITE_P(Cases, EncoderSizeTest,
                         ::testing::Values(RefusedSize{"empty", {0, 0}}, RefusedSize{"odd_width", {161, 120}},
                                           RefusedSize{"odd_height", {160, 121}},
                                           RefusedSize{"wider_than_peers_join", {354, 288}},
                                           RefusedSize{"taller_than_peers_join", {352, 290}}),
                         [](const auto& info) { return std::string(info.param.name); });

// What the network may do to the pieces of one picture: the order they arrive in, by index.
struct NetworkCase {
    const char* name;
    // Maps the number of pieces to the indexes of the pieces in the order they arrive. An index
    // may be missing or appear more than once.
    std::function<std::vector<std::size_t>(std::size_t pieces)> arrival;
    // Whether the picture that meets this network is expected to be shown.
    bool decoded;
    friend void PrintTo(const NetworkCase& c, std::ostream* os) { *os << c.name; }
};

std::vector<std::size_t> inOrder(std::size_t pieces) {
    std::vector<std::size_t> order(pieces);
    std::iota(order.begin(), order.end(), 0);
    return order;
}

// Since inOrder gives 0..n-1, position lost is also index lost; for example n=4, lost=2 gives
// 0,1,3.
std::vector<std::size_t> without(std::size_t pieces, std::size_t lost) {
    auto order = inOrder(pieces);
    order.erase(order.begin() + std::ptrdiff_t(lost));
    return order;
}

// Puts a second copy of twice just before itself; for example n=4, twice=2 gives 0,1,2,2,3.
std::vector<std::size_t> repeating(std::size_t pieces, std::size_t twice) {
    auto order = inOrder(pieces);
    order.insert(order.begin() + std::ptrdiff_t(twice), twice);
    return order;
}

// A repeat of the first or the last piece still yields the picture. A repeat of a middle piece,
// any loss, or any reordering means the picture is not shown.
const NetworkCase kNetworkCases[] = {
    {"in_order", inOrder, true},
    {"first_lost", [](std::size_t n) { return without(n, 0); }, false},
    {"middle_lost", [](std::size_t n) { return without(n, n / 2); }, false},
    {"last_lost", [](std::size_t n) { return without(n, n - 1); }, false},
    {"first_twice", [](std::size_t n) { return repeating(n, 0); }, true},
    {"middle_twice", [](std::size_t n) { return repeating(n, n / 2); }, false},
    {"last_twice", [](std::size_t n) { return repeating(n, n - 1); }, true},
    {"two_swapped",
     [](std::size_t n) {
         auto o = inOrder(n);
         // Indexes 1 and 2 exist because each picture is asserted to give at least three pieces.
         std::swap(o[1], o[2]);
         return o;
     },
     false},
    {"reversed",
     [](std::size_t n) {
         auto o = inOrder(n);
         std::reverse(o.begin(), o.end());
         return o;
     },
     false},
    {"shuffled_and_repeated",
     [](std::size_t n) {
         auto o = inOrder(n);
         o.insert(o.end(), o.begin(), o.end());
         // The fixed seed 11 gives the same shuffled order on every run.
         std::shuffle(o.begin(), o.end(), std::mt19937(11));
         return o;
     },
     false},
};

class PiecesOverTheNetworkTest : public ::testing::TestWithParam<std::tuple<Size, NetworkCase>> {};

// Three pictures go out; only the middle one meets the network's trouble. Exactly the pictures
// whose pieces arrive whole and in order are shown, each the picture that was sent.
TEST_P(PiecesOverTheNetworkTest, OnlyWholePicturesAreShown) {
    const auto& [size, network] = GetParam();
    VideoEncoder encoder(VideoCodecLibrary::shared(), size.width, size.height);
    VideoDecoder decoder(VideoCodecLibrary::shared());
    VideoCutter cutter;
    VideoJoiner joiner;
    // Sent pictures are kept by number, so each decoded picture is compared with the one its
    // record names.
    std::map<std::int32_t, I420Picture> sent;
    std::vector<std::int32_t> shown;
    for (int number = 1; number <= 3; ++number) {
        sent[number] = cameraPicture(size.width, size.height, number);
        const auto datagrams = cutter.cut(kCallId, std::uint16_t(size.width), std::uint16_t(size.height),
                                          encoder.encode(sent[number]).picture);
        ASSERT_GE(datagrams.size(), 3u) << "the cases need a few pieces per picture";
        // Only picture 2 meets the network case; pictures 1 and 3 arrive in order, so picture 3
        // shows whether the joiner recovers after the trouble.
        const auto arrival = number == 2 ? network.arrival(datagrams.size()) : inOrder(datagrams.size());
        for (const std::size_t index : arrival) {
            VideoRec rec;
            ByteView piece;
            ASSERT_TRUE(parseVideo(datagrams[index], rec, piece));
            // take yields a whole picture only once the pieces it has taken complete one; until
            // then the loop just moves on to the next piece.
            const auto whole = joiner.take(rec, piece);
            if (!whole) continue;
            const I420Picture* picture = decoder.decode(*whole);
            ASSERT_NE(picture, nullptr) << "a joined picture decodes";
            EXPECT_GE(psnr(*picture, sent[rec.pictureNumber]), kMinPsnr) << "picture " << rec.pictureNumber;
            shown.push_back(rec.pictureNumber);
        }
    }
    // Pictures 1 and 3 must always be shown, in that order; picture 2 must be shown between them
    // exactly when the case says it decodes.
    const std::vector<std::int32_t> expected = network.decoded ? std::vector{1, 2, 3} : std::vector{1, 3};
    EXPECT_EQ(shown, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PiecesOverTheNetworkTest,
                         ::testing::Combine(::testing::Values(Size{160, 120}, Size{352, 288}),
                                            ::testing::ValuesIn(kNetworkCases)),
                         [](const auto& info) {
                             // Names such as 160x120_first_lost.
                             return sizeName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

// Bytes from a broken or hostile peer: the decoder must neither crash nor stop decoding.
struct DamageCase {
    const char* name;
    // Gets an intact coded picture and the test's random generator, and returns the bytes to hand
    // the decoder.
    std::function<Buffer(const Buffer& picture, std::mt19937& random)> damage;
    bool refused;  // known to give no picture; the others may give a damaged one
    friend void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }
};

Buffer randomBytes(std::size_t size, std::mt19937& random) {
    Buffer bytes(size);
    std::generate(bytes.begin(), bytes.end(), [&] { return std::byte(random()); });
    return bytes;
}

Buffer announcing(const Buffer& picture, int width, int height) {
    auto changed = test::withAnnouncedSize(picture, 160, 120, width, height);
    // withAnnouncedSize rewrites the 160x120 size in the layer header. If it finds no such header,
    // the case falls back to an empty buffer, and the expectation above already fails the test.
    EXPECT_TRUE(changed) << "the size stands in the layer header";
    return changed.value_or(Buffer{});
}

const DamageCase kDamageCases[] = {
    {"empty", [](const Buffer&, std::mt19937&) { return Buffer{}; }, true},
    {"one_byte", [](const Buffer&, std::mt19937&) { return Buffer{std::byte{0}}; }, true},
    {"random_100", [](const Buffer&, std::mt19937& r) { return randomBytes(100, r); }, true},
    {"random_5000", [](const Buffer&, std::mt19937& r) { return randomBytes(5000, r); }, true},
    {"random_65535", [](const Buffer&, std::mt19937& r) { return randomBytes(65535, r); }, true},
    {"beyond_16_bits",
     [](const Buffer& p, std::mt19937&) {
         Buffer b = p;
         // Zero-filled up to 70000 bytes, past the 65535 that a 16-bit total can announce.
         b.resize(70000);
         return b;
     },
     true},
    {"headers_cut_off", [](const Buffer& p, std::mt19937&) { return Buffer(p.begin() + 30, p.end()); }, true},
    {"cut_in_the_header", [](const Buffer& p, std::mt19937&) { return Buffer(p.begin(), p.begin() + 20); },
     true},
    {"cut_in_half",
     [](const Buffer& p, std::mt19937&) {
         return Buffer(p.begin(), p.begin() + std::ptrdiff_t(p.size() / 2));
     },
     false},
    {"bits_flipped",
     [](const Buffer& p, std::mt19937& r) {
         Buffer b = p;
         // Forty single-bit flips at random offsets; the first 40 bytes are left as they were.
         for (int i = 0; i < 40; ++i) b[40 + r() % (b.size() - 40)] ^= std::byte(1 << (r() % 8));
         return b;
     },
     false},
    {"bytes_overwritten",
     [](const Buffer& p, std::mt19937& r) {
         Buffer b = p;
         // Two hundred random bytes written at random offsets past the first 40.
         for (int i = 0; i < 200; ++i) b[40 + r() % (b.size() - 40)] = std::byte(r());
         return b;
     },
     false},
    {"announces_more_than_peers_join", [](const Buffer& p, std::mt19937&) { return announcing(p, 704, 576); },
     true},
    {"announces_an_odd_size", [](const Buffer& p, std::mt19937&) { return announcing(p, 161, 120); }, true},
    {"announces_another_size", [](const Buffer& p, std::mt19937&) { return announcing(p, 176, 144); }, false},
    {"announces_a_smaller_size", [](const Buffer& p, std::mt19937&) { return announcing(p, 32, 32); }, false},
    {"picture_twice",
     [](const Buffer& p, std::mt19937&) {
         Buffer b = p;
         b.insert(b.end(), p.begin(), p.end());
         return b;
     },
     false},
};

class DamagedPictureTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedPictureTest, NeitherCrashesNorStopsTheDecoder) {
    const auto& damage = GetParam();
    VideoEncoder encoder(VideoCodecLibrary::shared(), 160, 120);
    VideoDecoder decoder(VideoCodecLibrary::shared());
    // One generator seeded with 5 serves all 20 rounds, so each round gets different damage, yet
    // every run repeats the same damage.
    std::mt19937 random(5);
    for (int round = 0; round < 20; ++round) {
        const I420Picture taken = cameraPicture(160, 120, round);
        const Buffer picture = coded(encoder, taken);
        // Refused cases must give nullptr. The others may give a damaged picture or none, and the
        // test accepts either.
        const I420Picture* fromDamaged = decoder.decode(damage.damage(picture, random));
        if (damage.refused) {
            EXPECT_EQ(fromDamaged, nullptr) << "round " << round;
        }
        // The intact picture decoded right after the damaged one must still come back close to
        // what was taken. This shows the damage left no lasting harm in the decoder.
        const I420Picture* next = decoder.decode(picture);
        ASSERT_NE(next, nullptr) << "round " << round;
        EXPECT_GE(psnr(*next, taken), kMinPsnr) << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedPictureTest, ::testing::ValuesIn(kDamageCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kro::client
