#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <chrono>
#include <functional>

namespace kro::client {

// A camera: hands over each picture as it is taken, already at the asked size (RGB32), with the
// time it was taken. Made, started and stopped on the thread it delivers on.
class Camera {
public:
    using Clock = std::chrono::steady_clock;
    using PictureSink = std::function<void(const QImage& picture, Clock::time_point takenAt)>;
    // Why the camera stopped or never started, in a sentence a window can show.
    using FailureSink = std::function<void(const QString& reason)>;

    struct Settings {
        QByteArray deviceId;  // the device's own stable id; empty: the desktop's default camera
        QSize size{160, 120};
        int picturesPerSecond = 15;
    };

    virtual ~Camera() = default;
    // False when the camera cannot start; failed has been told why.
    virtual bool start(const Settings& settings, PictureSink pictures, FailureSink failed) = 0;
    virtual void stop() = 0;
};

}  // namespace kro::client
