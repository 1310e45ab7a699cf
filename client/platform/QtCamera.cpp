/*
 * Drives a Qt Multimedia camera for Camera users. start finds the device by id, picks a format,
 * and wires the camera through a capture session into a video sink. Each frame the sink reports
 * goes through the throttle, which drops surplus frames before they are converted. Kept frames are
 * then cropped to the asked shape and scaled. Failures reach the FailureSink both from start and
 * from the camera's error signal.
 */
#include "client/platform/QtCamera.h"

#include <QCamera>
#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>

#include <optional>

namespace kro::client {
namespace {

std::optional<QCameraDevice> findDevice(const QByteArray& id) {
    if (id.isEmpty()) {
        const QCameraDevice device = QMediaDevices::defaultVideoInput();
        // A null default device means no camera at all.
        return device.isNull() ? std::nullopt : std::optional(device);
    }
    for (const QCameraDevice& device : QMediaDevices::videoInputs()) {
        if (device.id() == id) return device;
    }
    return std::nullopt;
}

qint64 area(QSize size) {
    return qint64(size.width()) * size.height();
}

// Better means: keeps up with the rate, then covers the wanted size, then is the smallest such
// (or the largest of those that do not cover it), then needs no decompression.
bool better(const QtCamera::FormatOffer& a, const QtCamera::FormatOffer& b, QSize wanted, int rate) {
    const bool aFast = a.maxPicturesPerSecond >= float(rate);
    const bool bFast = b.maxPicturesPerSecond >= float(rate);
    // Example: for 160x120 at 15 per second, given 640x480@30 JPEG, 320x240@30 raw and 160x120@10:
    // 160x120 loses for speed, both others cover, and the smaller 320x240 wins.
    if (aFast != bFast) return aFast;
    const bool aCovers = a.resolution.width() >= wanted.width() && a.resolution.height() >= wanted.height();
    const bool bCovers = b.resolution.width() >= wanted.width() && b.resolution.height() >= wanted.height();
    if (aCovers != bCovers) return aCovers;
    if (area(a.resolution) != area(b.resolution)) {
        // Among formats that cover, the smallest area wins. Among those that do not, the largest
        // wins, since it comes nearest.
        return aCovers ? area(a.resolution) < area(b.resolution) : area(a.resolution) > area(b.resolution);
    }
    // On a full tie, an uncompressed format beats a JPEG one.
    return !a.compressed && b.compressed;
}

}  // namespace

QtCamera::QtCamera() = default;

QtCamera::~QtCamera() {
    stop();
}

bool QtCamera::start(const Settings& settings, PictureSink pictures, FailureSink failed) {
    // stop first, so a second start replaces the running camera instead of leaking it.
    stop();
    m_settings = settings;
    m_pictures = std::move(pictures);
    m_failed = std::move(failed);
    const auto device = findDevice(settings.deviceId);
    if (!device) {
        // The sinks are already stored, so the failure reaches the new FailureSink.
        fail(settings.deviceId.isEmpty() ? QStringLiteral("No camera is connected.")
                                         : QStringLiteral("The camera %1 is not connected.")
                                               .arg(QString::fromUtf8(settings.deviceId)));
        return false;
    }
    const QList<QCameraFormat> formats = device->videoFormats();
    QList<FormatOffer> offers;
    for (const QCameraFormat& format : formats) {
        offers.append({format.resolution(), format.maxFrameRate(),
                       format.pixelFormat() == QVideoFrameFormat::Format_Jpeg});
    }
    m_throttle = std::make_unique<PictureThrottle>(settings.picturesPerSecond);
    m_videoSink = std::make_unique<QVideoSink>();
    m_session = std::make_unique<QMediaCaptureSession>();
    m_camera = std::make_unique<QCamera>(*device);
    const qsizetype chosen = preferredFormat(offers, settings.size, settings.picturesPerSecond);
    // With no formats offered, the camera keeps its own default.
    if (chosen >= 0) m_camera->setCameraFormat(formats[chosen]);
    // Frames may be announced on the device's own thread; they are taken on this one.
    QObject::connect(m_videoSink.get(), &QVideoSink::videoFrameChanged, m_videoSink.get(),
                     [this](const QVideoFrame& frame) { takeFrame(frame); });
    QObject::connect(m_camera.get(), &QCamera::errorOccurred, m_camera.get(),
                     [this](QCamera::Error, const QString& text) { fail(text); });
    m_session->setCamera(m_camera.get());
    m_session->setVideoSink(m_videoSink.get());
    m_camera->start();
    return true;
}

void QtCamera::stop() {
    if (m_camera) m_camera->stop();
    m_session.reset();
    m_camera.reset();
    m_videoSink.reset();
}

qsizetype QtCamera::preferredFormat(const QList<FormatOffer>& offers, QSize wanted, int picturesPerSecond) {
    qsizetype best = -1;
    for (qsizetype i = 0; i < offers.size(); ++i) {
        // better is strict, so on a tie the earlier offer stays chosen.
        if (best < 0 || better(offers[i], offers[best], wanted, picturesPerSecond)) best = i;
    }
    return best;
}

QImage QtCamera::fitted(const QImage& picture, QSize wanted) {
    if (picture.isNull() || wanted.isEmpty()) return {};
    // Example: a 640x480 picture with 160x160 wanted gives a 480x480 shape, and the middle starts
    // at (80, 0).
    const QSize shape = wanted.scaled(picture.size(), Qt::KeepAspectRatio);
    const QRect middle(QPoint((picture.width() - shape.width()) / 2, (picture.height() - shape.height()) / 2),
                       shape);
    return picture.copy(middle)
        .scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_RGB32);
}

void QtCamera::takeFrame(const QVideoFrame& frame) {
    const auto takenAt = Clock::now();
    // The throttle is asked before any conversion, so dropped frames cost nothing. The time is
    // taken on arrival, not after scaling.
    if (!frame.isValid() || !m_throttle->admit(takenAt)) return;
    const QImage picture = fitted(frame.toImage(), m_settings.size);
    // A frame that cannot become an image is skipped silently.
    if (!picture.isNull()) m_pictures(picture, takenAt);
}

void QtCamera::fail(const QString& reason) {
    if (m_failed) m_failed(reason);
}

}  // namespace kro::client
