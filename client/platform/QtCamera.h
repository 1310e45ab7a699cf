#pragma once

#include <QList>

#include <memory>

#include "client/platform/Camera.h"
#include "client/platform/PictureThrottle.h"

class QCamera;
class QMediaCaptureSession;
class QVideoFrame;
class QVideoSink;

namespace kro::client {

// A camera of the desktop through Qt Multimedia. The device's own format closest above the
// asked size is chosen, frames beyond the asked rate are dropped as they arrive, and each kept
// frame is converted, cut to the asked shape and scaled on the camera's thread.
class QtCamera : public Camera {
public:
    QtCamera();
    ~QtCamera() override;
    bool start(const Settings& settings, PictureSink pictures, FailureSink failed) override;
    void stop() override;

    // What a device offers, for the choice of its format.
    struct FormatOffer {
        QSize resolution;
        float maxPicturesPerSecond = 0;
        bool compressed = false;
    };
    // The offer to use, or -1 when there is none.
    static qsizetype preferredFormat(const QList<FormatOffer>& offers, QSize wanted, int picturesPerSecond);
    // The middle of the picture in the wanted shape, scaled to the wanted size, as RGB32.
    static QImage fitted(const QImage& picture, QSize wanted);

private:
    void takeFrame(const QVideoFrame& frame);
    void fail(const QString& reason);

    Settings m_settings;
    PictureSink m_pictures;
    FailureSink m_failed;
    std::unique_ptr<PictureThrottle> m_throttle;
    std::unique_ptr<QVideoSink> m_videoSink;
    std::unique_ptr<QMediaCaptureSession> m_session;
    std::unique_ptr<QCamera> m_camera;
};

}  // namespace kro::client
