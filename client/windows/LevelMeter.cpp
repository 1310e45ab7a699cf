/*
 * Draws the microphone level as a row of lit segments: setLevel turns a sample size into a count
 * of lit segments and asks for a repaint only when that count changes, and paintEvent fills that
 * many segments from the left on a white ground inside a grey frame.
 */
#include "client/windows/LevelMeter.h"

#include <QPainter>

#include <algorithm>

namespace kro::client {
namespace {

constexpr int kSegmentWidth = 8;  // pixels, the gap included
constexpr int kHeight = 10;
constexpr int kLastGreen = 18;
constexpr int kLastYellow = 25;

}  // namespace

LevelMeter::LevelMeter(QWidget* parent) : QWidget(parent) {
    setFixedSize(sizeHint());
    // paintEvent fills the whole rectangle itself, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Rounds up: level 1 lights one segment, 1024 still one, 1025 two, 32768 all 32; zero or less
// lights none.
void LevelMeter::setLevel(int level) {
    // Segment i is lit while i steps lie below the level.
    const int lit = std::clamp((level + kStep - 1) / kStep, 0, kSegments);
    if (lit == m_lit) return;
    m_lit = lit;
    update();
}

QColor LevelMeter::segmentColour(int segment) {
    // Segments 0 to 18 are green, 19 to 25 yellow, 26 to 31 red.
    if (segment <= kLastGreen) return Qt::green;
    if (segment <= kLastYellow) return Qt::yellow;
    return Qt::red;
}

QSize LevelMeter::sizeHint() const {
    // 32 segments of 8 pixels plus the frame's last column: 257 pixels wide.
    return {kSegments * kSegmentWidth + 1, kHeight};
}

QRect LevelMeter::segmentArea(int segment) const {
    return {segment * kSegmentWidth + 1, 1, kSegmentWidth - 1, height() - 2};
}

void LevelMeter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    for (int segment = 0; segment < m_lit; ++segment)
        painter.fillRect(segmentArea(segment), segmentColour(segment));
    painter.setPen(Qt::gray);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace kro::client
