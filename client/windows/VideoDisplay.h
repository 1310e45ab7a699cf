#pragma once

#include <QImage>
#include <QWidget>

namespace kro::client {

// A picture of a video call on black, scaled in proportion to fill the widget. The peer's display
// takes the size of the pictures it is given; a preview keeps its own.
class VideoDisplay : public QWidget {
    Q_OBJECT
public:
    enum class Size { FollowsPictures, Fixed };
    explicit VideoDisplay(QSize pictureSize, Size size = Size::FollowsPictures, QWidget* parent = nullptr);
    void showPicture(const QImage& picture);
    void clear();
    const QImage& picture() const { return m_picture; }
    QSize sizeHint() const override { return m_pictureSize; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_picture;
    QSize m_pictureSize;
    Size m_size;
};

}  // namespace kro::client
