#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>

#include <functional>
#include <memory>
#include <string>

#include "client/calls/DatagramSender.h"
#include "client/platform/Camera.h"
#include "protocol/VideoPieces.h"

namespace kro::client {

class VideoDecoder;
class VideoEncoder;

// The pictures of one video call, on the media thread: each camera picture is coded on its own,
// cut into datagrams and sent; the peer's pieces are joined and decoded, and whole pictures go to
// the window. One encoder and one decoder per call, made at its start. Speech runs beside it in a
// VoiceCall.
class VideoCall : public QObject {
    Q_OBJECT
public:
    static constexpr int kWidth = 160;
    static constexpr int kHeight = 120;
    static constexpr int kPicturesPerSecond = 15;
    using CameraFactory = std::function<std::unique_ptr<Camera>()>;

    VideoCall(std::string callId, qintptr udpDescriptor, CameraFactory camera, QByteArray cameraId);
    ~VideoCall() override;

    // On the media thread.
    void start();
    // Any thread.
    void setPeer(const QHostAddress& address, quint16 port) { m_sender.setPeer(address, port); }
    // A "video" datagram from the media peer; joined and decoded on the media thread.
    void receive(const QByteArray& datagram);

Q_SIGNALS:
    // The codec could not start: why, in words to show. The call goes on with speech.
    void unavailable(const QString& reason);
    void cameraStarted(bool started);
    // A whole picture of the peer, and this side's own picture for the preview.
    void pictureReceived(const QImage& picture);
    void pictureTaken(const QImage& picture);

private:
    void send(const QImage& picture);
    void join(const QByteArray& datagram);

    std::string m_callId;
    DatagramSender m_sender;
    CameraFactory m_cameraFactory;
    QByteArray m_cameraId;
    std::unique_ptr<Camera> m_camera;
    std::unique_ptr<VideoEncoder> m_encoder;
    std::unique_ptr<VideoDecoder> m_decoder;
    VideoCutter m_cutter;
    VideoJoiner m_joiner;
};

}  // namespace kro::client
