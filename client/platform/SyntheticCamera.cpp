#include "client/platform/SyntheticCamera.h"

#include <QRect>

#include <algorithm>
#include <array>

namespace kro::client {
namespace {

// The usual bars at 75 %: white, yellow, cyan, green, magenta, red, blue.
constexpr std::array<QRgb, 7> kBars = {0xffbfbfbf, 0xffbfbf00, 0xff00bfbf, 0xff00bf00,
                                       0xffbf00bf, 0xffbf0000, 0xff0000bf};
constexpr int kBlockStep = 3;  // pixels per picture

void fill(QImage& image, QRect area, QRgb colour) {
    area &= image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        std::fill(row + area.left(), row + area.right() + 1, colour);
    }
}

// Segments a to g of a seven-segment digit, as bits 0 to 6.
constexpr std::array<int, 10> kDigitSegments = {0x3f, 0x06, 0x5b, 0x4f, 0x66, 0x6d, 0x7d, 0x07, 0x7f, 0x6f};

void drawDigit(QImage& image, QPoint at, int unit, int digit) {
    const int w = 3 * unit;
    const int h = 5 * unit;
    const std::array<QRect, 7> segments = {
        QRect(at.x(), at.y(), w, unit),                             // a: top
        QRect(at.x() + w - unit, at.y(), unit, h / 2 + 1),          // b: upper right
        QRect(at.x() + w - unit, at.y() + h / 2, unit, h - h / 2),  // c: lower right
        QRect(at.x(), at.y() + h - unit, w, unit),                  // d: bottom
        QRect(at.x(), at.y() + h / 2, unit, h - h / 2),             // e: lower left
        QRect(at.x(), at.y(), unit, h / 2 + 1),                     // f: upper left
        QRect(at.x(), at.y() + h / 2 - unit / 2, w, unit),          // g: middle
    };
    for (std::size_t s = 0; s < segments.size(); ++s) {
        if (kDigitSegments[std::size_t(digit)] & (1 << s)) fill(image, segments[s], 0xffffffff);
    }
}

// Four digits of the number on a black strip at the bottom left.
void drawNumber(QImage& image, int number) {
    const int unit = std::max(1, image.height() / 40);
    const int digitWidth = 4 * unit;
    const QRect strip(0, image.height() - 7 * unit, 4 * digitWidth + unit, 7 * unit);
    fill(image, strip, 0xff000000);
    for (int i = 0, rest = number; i < 4; ++i, rest /= 10) {
        drawDigit(image, {strip.left() + unit + (3 - i) * digitWidth, strip.top() + unit}, unit, rest % 10);
    }
}

// Across and back again, so the block never leaves the picture.
QRect movingBlock(QSize size, int pictureNumber) {
    const int side = std::max(2, size.height() / 4);
    const int travel = std::max(1, size.width() - side);
    const int position = (pictureNumber * kBlockStep) % (2 * travel);
    const int left = position < travel ? position : 2 * travel - position;
    return {left, size.height() / 4, side, side};
}

}  // namespace

SyntheticCamera::SyntheticCamera() {
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { takePicture(); });
}

bool SyntheticCamera::start(const Settings& settings, PictureSink pictures, FailureSink) {
    m_settings = settings;
    m_pictures = std::move(pictures);
    m_pictureNumber = 0;
    m_timer.start(1000 / std::max(settings.picturesPerSecond, 1));
    return true;
}

void SyntheticCamera::stop() {
    m_timer.stop();
}

QImage SyntheticCamera::testPicture(QSize size, int pictureNumber) {
    QImage picture(size, QImage::Format_RGB32);
    if (picture.isNull()) return picture;
    const int bars = int(kBars.size());
    // Bars start on even columns, so no pair of columns that shares its colour samples straddles two bars.
    const auto edge = [&](int bar) { return bar == bars ? size.width() : (bar * size.width() / bars) & ~1; };
    for (int bar = 0; bar < bars; ++bar) {
        const int left = edge(bar);
        const int right = edge(bar + 1);
        fill(picture, QRect(left, 0, right - left, size.height()), kBars[std::size_t(bar)]);
    }
    const QRect block = movingBlock(size, pictureNumber);
    fill(picture, block, 0xff101010);
    fill(picture, block.adjusted(2, 2, -2, -2), 0xfff0f0f0);
    drawNumber(picture, pictureNumber % 10000);
    return picture;
}

void SyntheticCamera::takePicture() {
    const auto takenAt = Clock::now();
    m_pictures(testPicture(m_settings.size, m_pictureNumber++), takenAt);
}

}  // namespace kro::client
