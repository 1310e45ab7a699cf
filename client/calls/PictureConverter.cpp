/*
 * Converts between RGB desktop images and planar I420 pictures with fixed-point studio-range
 * BT.601 arithmetic. toI420 scales the image to the requested size, converts it to RGB32, writes
 * one luma byte per pixel, then lets fillChroma write one U and one V byte per 2x2 block. toImage
 * goes the other way, giving each pixel the chroma of its block.
 */
#include "client/calls/PictureConverter.h"

#include <algorithm>

namespace kro::client {
namespace {

// Clamps because the inverse formulas can overshoot 0..255 for YUV combinations no RGB colour
// produces.
std::uint8_t clampToByte(int value) {
    return std::uint8_t(std::clamp(value, 0, 255));
}

// Weights are scaled by 256, and 128 rounds before the shift. White (255,255,255) gives (56100 +
// 128) >> 8 = 219, plus 16 is 235; black gives 16, so luma stays in 16..235.
std::uint8_t luma(int r, int g, int b) {
    return std::uint8_t(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
}
// For any grey the weights sum to 0, so both differences come out at 128.
std::uint8_t blueDifference(int r, int g, int b) {
    return std::uint8_t(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
}
std::uint8_t redDifference(int r, int g, int b) {
    return std::uint8_t(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
}

QRgb rgb(int y, int u, int v) {
    // Inverse of the functions above: y=235, u=v=128 gives c=65262, and (65262 + 128) >> 8 = 255
    // for each channel.
    const int c = 298 * (y - 16);
    const int d = u - 128;
    const int e = v - 128;
    return qRgb(clampToByte((c + 409 * e + 128) >> 8), clampToByte((c - 100 * d - 208 * e + 128) >> 8),
                clampToByte((c + 516 * d + 128) >> 8));
}

// The chroma of a 2x2 block is taken from the block's average colour; at an odd right or bottom
// edge the block is the last column or row twice.
void fillChroma(const QImage& image, I420Picture& picture) {
    const auto u = picture.u();
    const auto v = picture.v();
    for (int cy = 0; cy < picture.chromaHeight(); ++cy) {
        const auto* top = reinterpret_cast<const QRgb*>(image.constScanLine(2 * cy));
        const auto* bottom =
            reinterpret_cast<const QRgb*>(image.constScanLine(std::min(2 * cy + 1, image.height() - 1)));
        for (int cx = 0; cx < picture.chromaWidth(); ++cx) {
            const int left = 2 * cx;
            const int right = std::min(left + 1, image.width() - 1);
            // In a 5-pixel-wide image, cx=2 gives left=4 and right=min(5,4)=4, so the last column
            // counts twice.
            const QRgb block[] = {top[left], top[right], bottom[left], bottom[right]};
            int r = 0;
            int g = 0;
            int b = 0;
            for (const QRgb pixel : block) {
                r += qRed(pixel);
                g += qGreen(pixel);
                b += qBlue(pixel);
            }
            const std::size_t at = std::size_t(cy) * std::size_t(picture.chromaWidth()) + std::size_t(cx);
            // Adding 2 before dividing by 4 rounds the block average to the nearest value.
            u[at] = blueDifference((r + 2) / 4, (g + 2) / 4, (b + 2) / 4);
            v[at] = redDifference((r + 2) / 4, (g + 2) / 4, (b + 2) / 4);
        }
    }
}

}  // namespace

I420Picture PictureConverter::toI420(const QImage& image, int width, int height) {
    if (image.isNull()) return {};
    I420Picture picture(width, height);
    if (picture.isNull()) return picture;
    QImage source = image.size() == QSize(width, height)
                        ? image
                        : image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // RGB32 has four bytes per pixel, so the scan lines below can be read as QRgb arrays.
    source = std::move(source).convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        auto* lumaRow = picture.y().data() + std::size_t(y) * std::size_t(width);
        for (int x = 0; x < width; ++x) lumaRow[x] = luma(qRed(row[x]), qGreen(row[x]), qBlue(row[x]));
    }
    fillChroma(source, picture);
    return picture;
}

QImage PictureConverter::toImage(const I420Picture& picture) {
    QImage image(picture.width(), picture.height(), QImage::Format_RGB32);
    const auto u = picture.u();
    const auto v = picture.v();
    for (int y = 0; y < picture.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        const auto* lumaRow = picture.y().data() + std::size_t(y) * std::size_t(picture.width());
        // Rows 2k and 2k+1 share one chroma row, and columns 2k and 2k+1 share one sample in it.
        const std::size_t chromaRow = std::size_t(y / 2) * std::size_t(picture.chromaWidth());
        for (int x = 0; x < picture.width(); ++x) {
            const std::size_t at = chromaRow + std::size_t(x / 2);
            row[x] = rgb(lumaRow[x], u[at], v[at]);
        }
    }
    return image;
}

}  // namespace kro::client
