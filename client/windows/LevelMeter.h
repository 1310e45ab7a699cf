#pragma once

#include <QColor>
#include <QWidget>

namespace kro::client {

// How loud the microphone is: a row of segments, green, then yellow, then red, each lit while
// the level is above its step. It repaints only when the number of lit segments changes, so a
// microphone that reports every 10 ms costs next to nothing.
class LevelMeter : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSegments = 32;
    static constexpr int kStep = 1024;  // of the largest sample's size, per segment

    explicit LevelMeter(QWidget* parent = nullptr);

    // The largest size of a sample, 0 to 32768.
    void setLevel(int level);
    int litSegments() const { return m_lit; }
    static QColor segmentColour(int segment);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect segmentArea(int segment) const;

    int m_lit = 0;
};

}  // namespace kro::client
