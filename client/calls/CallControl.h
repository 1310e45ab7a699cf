#pragma once

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "client/calls/VideoCall.h"
#include "client/platform/AudioDevices.h"
#include "protocol/UdpRecords.h"

namespace kro::client {

class ClientSession;
class VoiceCall;

enum class CallMedia : std::uint8_t { Voice = 0, Video = 1 };
enum class CallState {
    Idle,      // no call with this peer
    Inviting,  // invitation sent, ringing
    Invited,   // invitation received, ringing
    Accepted,  // accepted here, waiting for the inviter's confirmation
    Active,    // media flow
};

// The calls of the whole program, one per peer: the invitation handshake through the server and
// then directly between the two clients, the choice of the address media go to, ringing, and the
// speech of the one call that may run at a time. Windows start, answer and end calls here and show
// what it reports; nothing here blocks, and media run on a thread of their own.
class CallControl : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kRingInterval{3000};
    // Nobody answers: the invitation ends. Accepted but no path: the handshake ends.
    static constexpr std::chrono::milliseconds kUnansweredLimit{60000};
    static constexpr std::chrono::milliseconds kHandshakeLimit{15000};
    // Direct acceptances go to at most this many of the addresses the inviter listed.
    static constexpr std::size_t kMostDirectTargets = 4;
    // Ends answered for media of calls that ended here: at most one per this time.
    static constexpr std::chrono::milliseconds kUnknownCallEndGap{250};
    // Confirmations and their answers one call sends at most, and how often the inviter repeats
    // its confirmation while no answer came (a lost datagram must not cost the call).
    static constexpr int kMostAnswers = 6;
    static constexpr std::chrono::milliseconds kConfirmRepeat{1000};
    // Calls that ended here are remembered this many at a time, to end them at the other side too.
    static constexpr std::size_t kEndedCallsKept = 16;

    // Without a camera factory, the desktop's cameras.
    CallControl(ClientSession& session, AudioDevices devices, VideoCall::CameraFactory cameras = {},
                QObject* parent = nullptr);
    ~CallControl() override;

    enum class StartResult { Started, NoRight, Busy, NoUdp };
    StartResult startCall(const QString& peerId, const QString& peerName, CallMedia media);
    // False while another call runs: nothing is sent and this one keeps ringing.
    bool accept(const QString& peerId);
    void decline(const QString& peerId);
    void hangUp(const QString& peerId);
    // The peer's window closes: an invitation is declined, a call ended.
    void windowClosing(const QString& peerId);

    CallState state(const QString& peerId) const;
    std::optional<CallMedia> media(const QString& peerId) const;
    bool anyActive() const;
    // Where this call's media go, once chosen; direct when learned through a local address.
    struct MediaPeer {
        QHostAddress host;
        quint16 port = 0;
        bool direct = false;
    };
    std::optional<MediaPeer> mediaPeer(const QString& peerId) const;
    // Volumes of the running call's devices and of the next ones, 0..65535.
    void setMicrophoneVolume(int volume);
    void setSpeakerVolume(int volume);
    int microphoneVolume() const { return int(m_microphoneVolume * 65535.0F + 0.5F); }
    int speakerVolume() const { return int(m_speakerVolume * 65535.0F + 0.5F); }
    // The running call's speech, for measurements; null without one.
    const VoiceCall* voice() const { return m_voice; }
    // The devices the next call uses: microphone and speaker, and the camera by its stable id
    // (empty: the default one).
    void setAudioDevices(AudioDevices devices) { m_devices = std::move(devices); }
    void setCameraId(const QByteArray& id) { m_cameraId = id; }

    // Shorter limits, for tests.
    void setLimits(std::chrono::milliseconds unanswered, std::chrono::milliseconds handshake);

Q_SIGNALS:
    void invited(const QString& peerId, const QString& peerName, kro::client::CallMedia media);
    void stateChanged(const QString& peerId, kro::client::CallState state);
    // A line for the peer's window: prefix (a name, or empty) and the text's key.
    void notice(const QString& peerId, const QString& prefix, const QString& key);
    // Play this sound for the peer's ringing window.
    void ring(const QString& peerId, const QString& sound);
    // A video call's pictures: the peer's, and this side's own for the preview.
    void pictureReceived(const QString& peerId, const QImage& picture);
    void pictureTaken(const QString& peerId, const QImage& picture);

private:
    struct Call {
        QString peerId;
        QString peerName;
        std::string callId;
        CallMedia media = CallMedia::Voice;
        CallState state = CallState::Idle;
        AvInviteRec pending;
        QHostAddress mediaHost;
        quint16 mediaPort = 0;
        bool mediaDirect = false;
        // When ringing or the handshake gives up, and what is said then.
        std::chrono::steady_clock::time_point deadline;
        QString deadlineKey;
        std::chrono::steady_clock::time_point nextRing;
        bool inviting = false;  // this side invited
        int answersSent = 0;
        // Where a confirmation went (repeated until answered), and where handshake records for
        // this call came from: media are taken from those addresses.
        std::vector<std::pair<QHostAddress, quint16>> confirmTargets;
        std::chrono::steady_clock::time_point nextConfirm;
        std::vector<std::pair<QHostAddress, quint16>> handshakeSources;
    };
    struct EndedCall {
        std::string callId;
        QString peerId;
        QString peerName;
        CallMedia media;
    };

    Call* callOf(const QString& peerId);
    const Call* callOf(const QString& peerId) const;
    Call* callWithId(const std::string& callId);
    Call& takeCall(const QString& peerId, const QString& peerName);
    void setState(Call& call, CallState state);
    void ringFrom(Call& call, std::chrono::milliseconds limit, const char* key);
    void endCall(Call& call);
    // Signing out: the other sides hear the end while the connection still carries it.
    void endAll();
    bool mayAnswer(Call& call);
    void repeatConfirmations(Call& call, std::chrono::steady_clock::time_point now);
    void noteSource(Call& call, const QHostAddress& from, quint16 port);
    // This call, or the call with this id, is the one whose media run.
    bool mediaRunFor(const Call& call) const;
    bool running(const std::string& callId) const;
    void stopMedia(Call& call);
    void tick();

    void takeRelayedRecord(const QByteArray& datagram);
    void takeDatagram(const QByteArray& datagram, const QHostAddress& from, quint16 port);
    void takeInvitation(const AvInviteRec& record);
    void confirmAcceptance(AvInviteRec record, const QHostAddress& from, quint16 port, bool overUdp);
    void takeConfirmation(AvInviteRec record, const QHostAddress& from, quint16 port);
    void takeConfirmationAnswer(const AvInviteRec& record, const QHostAddress& from, quint16 port);
    void takeSpeech(ByteView datagram, const QHostAddress& from, quint16 port);
    void takePictures(const QByteArray& datagram, const QHostAddress& from, quint16 port);
    // The running call's media may come from here.
    bool fromMediaPeer(const Call& call, const QHostAddress& from, quint16 port) const;
    void choosePeerAndStart(Call& call, const QHostAddress& from, quint16 port, bool direct);
    void startVoice(Call& call);
    void startVideo(Call& call);

    AvInviteRec ownRecord(const Call& call, AvInviteKind kind) const;
    void swapToOwn(AvInviteRec& record) const;
    std::string ownAddressList() const;
    bool fromPeer(const Call& call, const AvInviteRec& record) const;
    void sendToServer(const AvInviteRec& record, bool inviteRoute);
    void sendTo(const AvInviteRec& record, const QString& host, quint16 port);
    QHostAddress publicAddressOf(const AvInviteRec& record) const;
    void sendToPublicAddress(const AvInviteRec& record);
    void endUnknownCall(const std::string& callId);

    ClientSession& m_session;
    AudioDevices m_devices;
    std::map<QString, Call> m_calls;  // by upper-cased peer id
    QTimer m_ticker;
    std::chrono::milliseconds m_unansweredLimit = kUnansweredLimit;
    std::chrono::milliseconds m_handshakeLimit = kHandshakeLimit;
    QElapsedTimer m_lastUnknownEnd;
    std::deque<EndedCall> m_ended;
    QThread m_mediaThread;
    VideoCall::CameraFactory m_cameras;
    QByteArray m_cameraId;
    VoiceCall* m_voice = nullptr;  // lives on the media thread
    VideoCall* m_video = nullptr;  // likewise, in a video call
    QString m_voicePeer;           // upper-cased peer id of the running call
    float m_microphoneVolume = 1;
    float m_speakerVolume = 1;
};

}  // namespace kro::client
