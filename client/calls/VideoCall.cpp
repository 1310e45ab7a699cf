/*
 * Carries the pictures of one side of a video call. start() checks the shared codec, makes an
 * encoder and a decoder, and opens the camera. Each camera picture is posted to this object's
 * thread, converted, coded and cut into datagrams. Received datagrams are posted here too, then
 * joined, decoded and emitted as images. A null encoder or decoder marks a call without video, and
 * send and join then do nothing.
 */
#include "client/calls/VideoCall.h"

#include <QMetaObject>

#include "client/calls/PictureConverter.h"
#include "client/calls/VideoCodecLibrary.h"
#include "client/calls/VideoDecoder.h"
#include "client/calls/VideoEncoder.h"
#include "protocol/UdpRecords.h"
#include "protocol/qt/QtBytes.h"

namespace kro::client {

VideoCall::VideoCall(std::string callId, qintptr udpDescriptor, CameraFactory camera, QByteArray cameraId)
    : m_callId(std::move(callId)),
      m_sender(udpDescriptor),
      m_cameraFactory(std::move(camera)),
      m_cameraId(std::move(cameraId)) {}

VideoCall::~VideoCall() {
    // Stopped here because the camera's callback captures this.
    if (m_camera) m_camera->stop();
}

void VideoCall::start() {
    const VideoCodecLibrary& library = VideoCodecLibrary::shared();
    if (!library.isAvailable()) {
        Q_EMIT unavailable(QString::fromStdString(library.errorText()));
        return;
    }
    m_encoder = std::make_unique<VideoEncoder>(library, kWidth, kHeight);
    m_decoder = std::make_unique<VideoDecoder>(library);
    if (!m_encoder->isReady() || !m_decoder->isReady()) {
        const std::string& why = m_encoder->isReady() ? m_decoder->errorText() : m_encoder->errorText();
        m_encoder.reset();
        m_decoder.reset();
        Q_EMIT unavailable(QString::fromStdString(why));
        return;
    }
    m_camera = m_cameraFactory();
    const bool started = m_camera->start({m_cameraId, {kWidth, kHeight}, kPicturesPerSecond},
                                         [this](const QImage& picture, Camera::Clock::time_point) {
                                             // The camera may deliver on a thread of its own.
                                             QMetaObject::invokeMethod(this, [this, picture] { send(picture); });
                                         },
                                         [](const QString&) {});
    // A camera that failed to start is dropped, but the codec objects stay, so the peer's pictures
    // are still decoded.
    if (!started) m_camera.reset();
    Q_EMIT cameraStarted(started);
}

void VideoCall::send(const QImage& picture) {
    if (!m_encoder) return;
    // Emitted before coding, so the preview also shows pictures that are then not sent.
    Q_EMIT pictureTaken(picture);
    const auto coded = m_encoder->encode(PictureConverter::toI420(picture, kWidth, kHeight));
    if (coded.outcome != VideoEncoder::Outcome::Coded) return;  // an oversized picture is never sent
    for (const Buffer& piece : m_cutter.cut(m_callId, kWidth, kHeight, coded.picture)) m_sender.send(piece);
}

void VideoCall::receive(const QByteArray& datagram) {
    // The datagram is copied into the lambda, so the caller's buffer may go before join runs on
    // this object's thread.
    QMetaObject::invokeMethod(this, [this, datagram] { join(datagram); });
}

void VideoCall::join(const QByteArray& datagram) {
    if (!m_decoder) return;
    VideoRec rec;
    ByteView piece;
    if (!parseVideo(asBytes(datagram), rec, piece)) return;
    const auto whole = m_joiner.take(rec, piece);
    if (!whole || whole->empty()) return;
    // The decoded picture is valid only until the next decode, so it is converted at once.
    if (const I420Picture* decoded = m_decoder->decode(*whole)) Q_EMIT pictureReceived(PictureConverter::toImage(*decoded));
}

}  // namespace kro::client
