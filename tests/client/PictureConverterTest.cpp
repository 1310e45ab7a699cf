/*
 * Tests the conversion of QImages to I420 planes and back. Known colours must give fixed
 * studio-range samples. Camera pictures must survive the round trip with little loss. Any input
 * format must give the same planes. Scaling must match a picture made at the target size, and odd
 * sizes must keep their last row and column. Planes are compared sample by sample, and images by
 * their RGB peak signal-to-noise ratio.
 */
#include "client/calls/PictureConverter.h"

#include <gtest/gtest.h>

#include <cmath>

#include "client/platform/SyntheticCamera.h"

namespace kro::client {
namespace {

// Fills in RGB32 and then converts, so the same colour reaches whatever format is asked for.
QImage filled(QSize size, QRgb colour, QImage::Format format = QImage::Format_RGB32) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image.convertToFormat(format);
}

// Peak signal-to-noise ratio of the red, green and blue samples, in dB.
double rgbPsnr(const QImage& a, const QImage& b) {
    double squares = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            squares += std::pow(qRed(p) - qRed(q), 2) + std::pow(qGreen(p) - qGreen(q), 2) +
                       std::pow(qBlue(p) - qBlue(q), 2);
        }
    }
    // The sum of squares covers three channels per pixel and is set against 255 squared per
    // sample. The 1e-9 floor keeps identical images finite: identical 160x120 images give about
    // 186 dB.
    return 10 * std::log10(255.0 * 255.0 * 3.0 * a.width() * a.height() / std::max(squares, 1e-9));
}

struct ColourCase {
    const char* name;
    QRgb colour;
    int y, u, v;
    // Makes gtest print the case name instead of the struct's bytes.
    friend void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }
};

class KnownColourTest : public ::testing::TestWithParam<ColourCase> {};

// Studio range: black is 16 and white 235, and grey has no colour difference.
TEST_P(KnownColourTest, HasItsStudioRangeValuesAndComesBack) {
    const auto& c = GetParam();
    const I420Picture picture = PictureConverter::toI420(filled({8, 6}, c.colour), 8, 6);
    // The picture has one colour, so every sample of each plane must equal the expected value.
    for (const auto sample : picture.y()) ASSERT_EQ(sample, c.y);
    for (const auto sample : picture.u()) ASSERT_EQ(sample, c.u);
    for (const auto sample : picture.v()) ASSERT_EQ(sample, c.v);
    // (3, 3) lies inside the 8x6 picture, away from its edges.
    const QRgb back = PictureConverter::toImage(picture).pixel(3, 3);
    EXPECT_NEAR(qRed(back), qRed(c.colour), 2);
    EXPECT_NEAR(qGreen(back), qGreen(c.colour), 2);
    EXPECT_NEAR(qBlue(back), qBlue(c.colour), 2);
}

// Worked case: grey 128 gives 16 + 128 * 219 / 255, about 125.9, so a luma of 126, with both
// colour differences at 128.
INSTANTIATE_TEST_SUITE_P(Cases, KnownColourTest,
                         ::testing::Values(ColourCase{"black", 0xff000000, 16, 128, 128},
                                           ColourCase{"white", 0xffffffff, 235, 128, 128},
                                           ColourCase{"grey", 0xff808080, 126, 128, 128},
                                           ColourCase{"red", 0xffff0000, 82, 90, 240},
                                           ColourCase{"green", 0xff00ff00, 144, 54, 34},
                                           ColourCase{"blue", 0xff0000ff, 41, 240, 110}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PictureConverterTest, ACameraPictureSurvivesTheRoundTrip) {
    // 7x5 checks an odd size, where the last colour samples cover a single column or row.
    for (const QSize size : {QSize(160, 120), QSize(352, 288), QSize(7, 5)}) {
        const QImage taken = SyntheticCamera::testPicture(size, 12);
        const I420Picture planes = PictureConverter::toI420(taken, size.width(), size.height());
        EXPECT_EQ(planes.width(), size.width());
        EXPECT_EQ(planes.height(), size.height());
        const QImage back = PictureConverter::toImage(planes);
        ASSERT_EQ(back.size(), size);
        EXPECT_EQ(back.format(), QImage::Format_RGB32);
        // Colour is kept at a quarter of the resolution, so the edges of the block blur a little.
        EXPECT_GE(rgbPsnr(back, taken), 35) << size.width();
    }
}

TEST(PictureConverterTest, FlatAreasComeBackExactlyAwayFromEdges) {
    const QImage taken = SyntheticCamera::testPicture({160, 120}, 0);
    const QImage back = PictureConverter::toImage(PictureConverter::toI420(taken, 160, 120));
    int far = 0;
    // Samples every fifth column and seventh row. A point counts as flat when its opposite
    // diagonal neighbours match in pairs, which skips points on an edge.
    for (int y = 1; y < 119; y += 7) {
        for (int x = 1; x < 159; x += 5) {
            const bool flat = taken.pixel(x - 1, y - 1) == taken.pixel(x + 1, y + 1) &&
                              taken.pixel(x + 1, y - 1) == taken.pixel(x - 1, y + 1);
            if (!flat) continue;
            const QRgb a = taken.pixel(x, y);
            const QRgb b = back.pixel(x, y);
            if (std::abs(qRed(a) - qRed(b)) > 2 || std::abs(qGreen(a) - qGreen(b)) > 2 ||
                std::abs(qBlue(a) - qBlue(b)) > 2)
                ++far;
        }
    }
    EXPECT_EQ(far, 0);
}

// Whatever format a camera or file gives, the same colours give the same planes.
TEST(PictureConverterTest, AnyImageFormatGivesTheSamePlanes) {
    const QImage reference = SyntheticCamera::testPicture({64, 48}, 3);
    const I420Picture expected = PictureConverter::toI420(reference, 64, 48);
    for (const auto format :
         {QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB888,
          QImage::Format_BGR888, QImage::Format_RGBX8888, QImage::Format_RGBA64}) {
        // Every format must give planes exactly equal to those from the reference image.
        EXPECT_EQ(PictureConverter::toI420(reference.convertToFormat(format), 64, 48), expected) << format;
    }
    // Grey 128 through an 8-bit grey image must give the same luma of 126 as from RGB.
    const QImage grey = filled({16, 16}, 0xff808080, QImage::Format_Grayscale8);
    const I420Picture fromGrey = PictureConverter::toI420(grey, 16, 16);
    for (const auto sample : fromGrey.y()) EXPECT_EQ(sample, 126);
}

TEST(PictureConverterTest, ScalesToTheTargetSize) {
    // Blocks of 2x2 pixels halve exactly.
    QImage large(320, 240, QImage::Format_RGB32);
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x)
            large.setPixel(x, y, qRgb((x / 2) % 256, (y / 2) * 2, ((x / 2 + y / 2) * 3) % 256));
    }
    QImage small(160, 120, QImage::Format_RGB32);
    for (int y = 0; y < 120; ++y) {
        for (int x = 0; x < 160; ++x) small.setPixel(x, y, large.pixel(2 * x, 2 * y));
    }
    const I420Picture scaled = PictureConverter::toI420(large, 160, 120);
    ASSERT_EQ(scaled.width(), 160);
    ASSERT_EQ(scaled.height(), 120);
    const I420Picture direct = PictureConverter::toI420(small, 160, 120);
    int differing = 0;
    for (std::size_t i = 0; i < scaled.y().size(); ++i)
        differing += std::abs(scaled.y()[i] - direct.y()[i]) > 2;
    // Fewer than one luma sample in 50 may differ by more than 2.
    EXPECT_LT(differing, int(scaled.y().size()) / 50);
}

TEST(PictureConverterTest, OddSizesKeepTheirLastColumnAndRow) {
    QImage image = filled({7, 5}, 0xff000000);
    for (int y = 0; y < 5; ++y) image.setPixel(6, y, 0xffffffff);
    const I420Picture planes = PictureConverter::toI420(image, 7, 5);
    // Chroma sizes round up: (7 + 1) / 2 = 4 and (5 + 1) / 2 = 3, so U holds 12 samples.
    EXPECT_EQ(planes.chromaWidth(), 4);
    EXPECT_EQ(planes.chromaHeight(), 3);
    EXPECT_EQ(planes.y().size(), 35u);
    EXPECT_EQ(planes.u().size(), 12u);
    // Index 6 is the last column of row 0, and 4 * 7 + 6 is the last column of the last row; 4 * 7
    // + 5, next to it, stays black at 16.
    EXPECT_EQ(planes.y()[6], 235);
    EXPECT_EQ(planes.y()[4 * 7 + 6], 235);
    EXPECT_EQ(planes.y()[4 * 7 + 5], 16);
    const QImage back = PictureConverter::toImage(planes);
    EXPECT_GT(qRed(back.pixel(6, 4)), 240);
    EXPECT_LT(qRed(back.pixel(0, 4)), 10);
}

TEST(PictureConverterTest, NothingToConvertGivesNothing) {
    // A null image or a zero target size gives a null picture, and an empty picture gives a null
    // image.
    EXPECT_TRUE(PictureConverter::toI420(QImage(), 160, 120).isNull());
    EXPECT_TRUE(PictureConverter::toI420(filled({4, 4}, 0xff000000), 0, 0).isNull());
    EXPECT_TRUE(PictureConverter::toImage(I420Picture()).isNull());
}

}  // namespace
}  // namespace kro::client
