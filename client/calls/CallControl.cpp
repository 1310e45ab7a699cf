/*
 * Runs calls with other users. It keeps one Call per peer, keyed by the upper-cased peer id, and
 * moves it through Inviting or Invited, Accepted and Active back to Idle while a handshake looks
 * for a UDP path. Invite, accept, decline and end records go through the server via ClientSession;
 * punch, accept, confirm and confirm-ack records go as datagrams to the peer's addresses, and the
 * first path that completes carries the media. A 100 ms ticker runs only while some call is
 * ringing; it repeats rings and confirmations and ends calls whose deadline has passed. Media
 * objects for one call at a time live on a dedicated media thread, and ended call ids are kept so
 * that stray records for them can be answered with an end.
 */
#include "client/calls/CallControl.h"

#include <QUuid>


#include "client/calls/VoiceCall.h"
#include "client/core/ClientSession.h"
#include "client/platform/QtCamera.h"
#include "protocol/WireTexts.h"
#include "protocol/qt/QtBytes.h"

namespace kro::client {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kAddressListWidth = 100;  // char[101] with its NUL
constexpr auto kTickInterval = std::chrono::milliseconds(100);

// callOf, takeCall, mediaRunFor and stopMedia all use this key, so "Bob" and "BOB" name the same
// call.
QString key(const QString& peerId) { return peerId.toUpper(); }

// Addresses another user names are only ever sent a few datagrams, and never to a group.
bool unicast(const QHostAddress& address, quint16 port) {
    // Rejects port 0, anything that is not IPv4, multicast addresses, the broadcast address and
    // 0.0.0.0.
    return port != 0 && address.protocol() == QAbstractSocket::IPv4Protocol && !address.isMulticast() &&
           !address.isBroadcast() && address != QHostAddress::AnyIPv4;
}

QString endKey(CallMedia media) {
    return media == CallMedia::Video ? QStringLiteral("s_camend") : QStringLiteral("s_voipend");
}

}  // namespace

CallControl::CallControl(ClientSession& session, AudioDevices devices, VideoCall::CameraFactory cameras,
                         QObject* parent)
    : QObject(parent),
      m_session(session),
      m_devices(std::move(devices)),
      m_cameras(cameras ? std::move(cameras) : [] { return std::unique_ptr<Camera>(std::make_unique<QtCamera>()); }) {
    m_ticker.setInterval(kTickInterval);
    // Connected here but started only by setState, once some call is ringing.
    connect(&m_ticker, &QTimer::timeout, this, &CallControl::tick);
    connect(&session, &ClientSession::callRecordRelayed, this, &CallControl::takeRelayedRecord);
    connect(&session, &ClientSession::callDatagramReceived, this, &CallControl::takeDatagram);
    connect(&session, &ClientSession::signingOut, this, &CallControl::endAll);
    // A lost connection ends the calls too; what reaches the other side is their media's end.
    connect(&session, &ClientSession::signedInChanged, this, [this](bool signedIn) {
        if (signedIn) return;
        // Uses endCall, not hangUp: nothing is sent through the server, and the call is only
        // stopped and reset here.
        for (auto& [peer, call] : m_calls) endCall(call);
    });
    m_mediaThread.setObjectName(QStringLiteral("media"));
    // Started once for the object's lifetime; the destructor quits the thread and waits for it.
    m_mediaThread.start(QThread::TimeCriticalPriority);
}

CallControl::~CallControl() {
    // Each call's media is handed off before the media thread is told to quit and joined.
    for (auto& [peer, call] : m_calls) stopMedia(call);
    m_mediaThread.quit();
    m_mediaThread.wait();
}

void CallControl::setLimits(std::chrono::milliseconds unanswered, std::chrono::milliseconds handshake) {
    m_unansweredLimit = unanswered;
    m_handshakeLimit = handshake;
}

CallControl::Call* CallControl::callOf(const QString& peerId) {
    const auto found = m_calls.find(key(peerId));
    return found == m_calls.end() ? nullptr : &found->second;
}

const CallControl::Call* CallControl::callOf(const QString& peerId) const {
    const auto found = m_calls.find(key(peerId));
    return found == m_calls.end() ? nullptr : &found->second;
}

CallControl::Call* CallControl::callWithId(const std::string& callId) {
    // Empty ids never match, and neither do Idle calls; endCall clears the id of an ended call
    // anyway.
    if (callId.empty()) return nullptr;
    for (auto& [peer, call] : m_calls) {
        if (call.state != CallState::Idle && call.callId == callId) return &call;
    }
    return nullptr;
}

CallControl::Call& CallControl::takeCall(const QString& peerId, const QString& peerName) {
    // operator[] creates the entry on first use. Nothing here removes entries, so an ended call
    // stays in the map as Idle.
    Call& call = m_calls[key(peerId)];
    call.peerId = peerId;
    call.peerName = peerName;
    return call;
}

CallState CallControl::state(const QString& peerId) const {
    const Call* call = callOf(peerId);
    return call ? call->state : CallState::Idle;
}

std::optional<CallMedia> CallControl::media(const QString& peerId) const {
    const Call* call = callOf(peerId);
    if (!call || call->state == CallState::Idle) return std::nullopt;
    return call->media;
}

// True only while media objects exist; a call that is merely ringing does not count.
bool CallControl::anyActive() const { return m_voice != nullptr; }

std::optional<CallControl::MediaPeer> CallControl::mediaPeer(const QString& peerId) const {
    const Call* call = callOf(peerId);
    if (!call || call->state != CallState::Active) return std::nullopt;
    return MediaPeer{call->mediaHost, call->mediaPort, call->mediaDirect};
}

void CallControl::setState(Call& call, CallState state) {
    // Leaves without signalling when the state is unchanged, so stateChanged fires only on real
    // transitions.
    if (call.state == state) return;
    call.state = state;
    // Recomputed over every call, so ending one ringing call leaves the ticker running while
    // another still rings.
    const bool ringing = std::any_of(m_calls.begin(), m_calls.end(), [](const auto& entry) {
        return entry.second.state == CallState::Inviting || entry.second.state == CallState::Invited ||
               entry.second.state == CallState::Accepted;
    });
    if (ringing && !m_ticker.isActive()) m_ticker.start();
    if (!ringing) m_ticker.stop();
    Q_EMIT stateChanged(call.peerId, state);
}

void CallControl::ringFrom(Call& call, std::chrono::milliseconds limit, const char* key) {
    call.deadline = Clock::now() + limit;
    call.deadlineKey = QString::fromLatin1(key);
    // Setting nextRing to now makes the next tick ring at once.
    call.nextRing = Clock::now();
}

// Ringing every three seconds, and the limits of waiting.
void CallControl::tick() {
    const auto now = Clock::now();
    for (auto& [peer, call] : m_calls) {
        if (call.state != CallState::Inviting && call.state != CallState::Invited &&
            call.state != CallState::Accepted)
            continue;
        if (now >= call.deadline) {
            Q_EMIT notice(call.peerId, QString(), call.deadlineKey);
            // An invitee that never accepted sends nothing; an inviter, or an invitee that has
            // accepted, tells the server the call ended.
            if (call.state != CallState::Invited) sendToServer(ownRecord(call, AvInviteKind::End), false);
            endCall(call);
            continue;
        }
        repeatConfirmations(call, now);
        if (now < call.nextRing) continue;
        call.nextRing = now + kRingInterval;
        Q_EMIT ring(call.peerId,
                    call.state == CallState::Inviting ? QStringLiteral("Call.wav") : QStringLiteral("Receive.wav"));
    }
}

CallControl::StartResult CallControl::startCall(const QString& peerId, const QString& peerName, CallMedia media) {
    // Checks run in order: the right for this media, then whether another call holds the media,
    // then the local UDP port. No Call entry is created unless all three pass.
    if (!m_session.hasRight(media == CallMedia::Video ? Right::Video : Right::Voice)) return StartResult::NoRight;
    if (anyActive()) return StartResult::Busy;
    if (m_session.localUdpPort() == 0) return StartResult::NoUdp;
    Call& call = takeCall(peerId, peerName);
    // Resets anything left from an earlier call with this peer; a leftover call id goes to the
    // ended list first.
    endCall(call);
    call.callId = QUuid::createUuid().toString(QUuid::WithBraces).toUpper().toStdString();
    call.media = media;
    call.inviting = true;
    ringFrom(call, m_unansweredLimit, "s_callnoanswer");
    sendToServer(ownRecord(call, AvInviteKind::Invite), true);
    setState(call, CallState::Inviting);
    return StartResult::Started;
}

bool CallControl::accept(const QString& peerId) {
    Call* call = callOf(peerId);
    // Returns true when there is nothing to accept. It returns false only when another call holds
    // the media.
    if (!call || call->state != CallState::Invited) return true;
    if (anyActive()) return false;
    AvInviteRec record = call->pending;
    swapToOwn(record);
    // The inviter's addresses are saved before the record's list is replaced with this side's own.
    const std::string inviterAddresses = record.addressList;
    record.addressList = ownAddressList();
    record.direct = false;
    // First a punch goes to the inviter's public address as the server saw it. Then an Accept goes
    // through the server with direct false. Last, an Accept goes directly to at most
    // kMostDirectTargets usable addresses from the inviter's list, with direct true.
    record.kind = static_cast<std::int32_t>(AvInviteKind::Punch);
    sendToPublicAddress(record);
    record.kind = static_cast<std::int32_t>(AvInviteKind::Accept);
    sendToServer(record, true);
    record.direct = true;
    std::size_t sent = 0;
    for (const UdpAddress& target : parseAddressList(inviterAddresses)) {
        const QHostAddress host(QString::fromStdString(target.host));
        if (!unicast(host, target.port)) continue;
        sendTo(record, host.toString(), target.port);
        if (++sent == kMostDirectTargets) break;
    }
    // From here the wait is bounded by the handshake limit, not the unanswered one, and a timeout
    // reports that no path was found.
    call->deadline = Clock::now() + m_handshakeLimit;
    call->deadlineKey = QStringLiteral("s_callnopath");
    setState(*call, CallState::Accepted);
    return true;
}

void CallControl::decline(const QString& peerId) {
    Call* call = callOf(peerId);
    if (!call || call->state == CallState::Idle) return;
    sendToServer(ownRecord(*call, AvInviteKind::Decline), false);
    endCall(*call);
}

void CallControl::hangUp(const QString& peerId) {
    Call* call = callOf(peerId);
    if (!call || call->state == CallState::Idle) return;
    sendToServer(ownRecord(*call, AvInviteKind::End), false);
    const CallMedia media = call->media;
    endCall(*call);
    // The notice comes after endCall, so whoever handles it already sees the call as Idle.
    Q_EMIT notice(peerId, QString(), endKey(media));
}

void CallControl::windowClosing(const QString& peerId) {
    // The state is read once, so at most one of the two branches runs.
    const CallState now = state(peerId);
    if (now == CallState::Invited || now == CallState::Accepted) decline(peerId);
    if (now == CallState::Inviting || now == CallState::Active) hangUp(peerId);
}

void CallControl::endCall(Call& call) {
    // Media stops first. The id then goes into m_ended, which keeps at most kEndedCallsKept
    // entries and drops the oldest, so endUnknownCall can recognise it. Peer, media and address
    // fields are kept.
    stopMedia(call);
    if (!call.callId.empty()) {
        m_ended.push_back({call.callId, call.peerId, call.peerName, call.media});
        if (m_ended.size() > kEndedCallsKept) m_ended.pop_front();
    }
    call.callId.clear();
    call.mediaPort = 0;
    call.mediaDirect = false;
    call.inviting = false;
    call.answersSent = 0;
    call.confirmTargets.clear();
    call.handshakeSources.clear();
    setState(call, CallState::Idle);
}

void CallControl::endAll() {
    for (auto& [peer, call] : m_calls) {
        // decline and hangUp only look up existing entries, so the map is not changed while this
        // loop walks it.
        if (call.state == CallState::Invited || call.state == CallState::Accepted) decline(call.peerId);
        if (call.state == CallState::Inviting || call.state == CallState::Active) hangUp(call.peerId);
    }
}

// Answers to records from the other side are few, whatever arrives.
bool CallControl::mayAnswer(Call& call) {
    // Each call may send at most kMostAnswers answers; endCall sets the count back to zero.
    if (call.answersSent >= kMostAnswers) return false;
    ++call.answersSent;
    return true;
}

void CallControl::repeatConfirmations(Call& call, std::chrono::steady_clock::time_point now) {
    // Only an inviter still in Inviting repeats its confirmations, so they stop once the call is
    // Active.
    if (call.state != CallState::Inviting || call.confirmTargets.empty() || now < call.nextConfirm) return;
    call.nextConfirm = now + kConfirmRepeat;
    AvInviteRec record = ownRecord(call, AvInviteKind::Confirm);
    for (const auto& [host, port] : call.confirmTargets) {
        // Every target uses up one answer, so the repeats die out once the call's answer budget is
        // spent.
        if (mayAnswer(call)) sendTo(record, host.toString(), port);
    }
}

void CallControl::noteSource(Call& call, const QHostAddress& from, quint16 port) {
    const std::pair source{from, port};
    // Keeps at most kMostDirectTargets distinct sources, ignoring duplicates.
    if (call.handshakeSources.size() < kMostDirectTargets &&
        std::find(call.handshakeSources.begin(), call.handshakeSources.end(), source) == call.handshakeSources.end())
        call.handshakeSources.push_back(source);
}

bool CallControl::mediaRunFor(const Call& call) const {
    return m_voice && m_voicePeer == key(call.peerId);
}

bool CallControl::running(const std::string& callId) const {
    // Matched by call id as well as by peer, so a report from an earlier call with the same peer
    // is dropped.
    const auto found = m_calls.find(m_voicePeer);
    return m_voice && found != m_calls.end() && found->second.callId == callId;
}

void CallControl::stopMedia(Call& call) {
    if (!mediaRunFor(call)) return;
    // Deleted on the media thread, after what they are doing.
    m_voice->deleteLater();
    m_voice = nullptr;
    // Video exists only beside voice, so it is released with it.
    if (m_video) m_video->deleteLater();
    m_video = nullptr;
    m_voicePeer.clear();
}

void CallControl::setMicrophoneVolume(int volume) {
    // Maps 0..65535 onto 0..1; for example, 32768 becomes about 0.5. The value is stored, so a
    // call started later gets it too.
    m_microphoneVolume = float(std::clamp(volume, 0, 65535)) / 65535.0F;
    if (m_voice) m_voice->setMicrophoneVolume(m_microphoneVolume);
}

void CallControl::setSpeakerVolume(int volume) {
    m_speakerVolume = float(std::clamp(volume, 0, 65535)) / 65535.0F;
    if (m_voice) m_voice->setSpeakerVolume(m_speakerVolume);
}

// ---- records from the server and from the other client

void CallControl::takeRelayedRecord(const QByteArray& datagram) {
    AvInviteRec record;
    // Records that do not parse are dropped.
    if (!parseAvInvite(asBytes(datagram), record)) return;
    switch (static_cast<AvInviteKind>(record.kind)) {
        case AvInviteKind::Invite:
            return takeInvitation(record);
        case AvInviteKind::Accept:
            // An Accept relayed by the server has no source address, so overUdp is false and the
            // confirmation goes to the public address in the record.
            return confirmAcceptance(record, {}, 0, false);
        case AvInviteKind::Decline:
        case AvInviteKind::End: {
            Call* call = callWithId(record.callId);
            // A decline or end counts only when its call id is known and its sender is that call's
            // peer.
            if (!call || !fromPeer(*call, record)) return;
            if (record.kind == static_cast<std::int32_t>(AvInviteKind::Decline)) {
                const QString name = m_session.fromWire(record.senderName);
                // Uses the sender name from the record, or the stored peer name when the record's
                // is empty.
                Q_EMIT notice(call->peerId, name.isEmpty() ? call->peerName : name, QStringLiteral("s_decline"));
            } else {
                Q_EMIT notice(call->peerId, QString(), endKey(call->media));
            }
            endCall(*call);
            return;
        }
        default:
            return;
    }
}

void CallControl::takeInvitation(const AvInviteRec& record) {
    // Invitations with no call id or no sender are ignored.
    if (record.callId.empty() || record.senderId.empty()) return;
    const QString peerId = m_session.fromWire(record.senderId);
    Call& call = takeCall(peerId, m_session.fromWire(record.senderName));
    endCall(call);  // a new invitation from the same user replaces the call
    call.callId = record.callId;
    call.pending = record;
    // A media value of 1 means video; any other value means voice.
    call.media = record.media == 1 ? CallMedia::Video : CallMedia::Voice;
    ringFrom(call, m_unansweredLimit, "s_callmissed");
    setState(call, CallState::Invited);
    Q_EMIT invited(call.peerId, call.peerName, call.media);
}

void CallControl::takeDatagram(const QByteArray& datagram, const QHostAddress& from, quint16 port) {
    const ByteView bytes = asBytes(datagram);
    const auto command = matchDatagram(bytes);
    // Speech and pictures are sent on before any attempt to parse an invitation record.
    if (command == Command::Audio) return takeSpeech(bytes, from, port);
    if (command == Command::Video) return takePictures(datagram, from, port);
    AvInviteRec record;
    if (command != Command::AvInvite || !parseAvInvite(bytes, record)) return;
    // The comparison is made in wire form, against this user's own id.
    if (record.receiverId != m_session.toWire(m_session.userId())) return;  // not for this user
    switch (static_cast<AvInviteKind>(record.kind)) {
        case AvInviteKind::Accept:
            return confirmAcceptance(record, from, port, true);
        case AvInviteKind::Confirm:
            return takeConfirmation(record, from, port);
        case AvInviteKind::ConfirmAck:
            return takeConfirmationAnswer(record, from, port);
        default:
            return;  // a punch only opened a path
    }
}

// The inviter hears that the invitation was taken, through the server or directly, and confirms
// on each path; the confirmation is repeated until the other side answers it.
void CallControl::confirmAcceptance(AvInviteRec record, const QHostAddress& from, quint16 port, bool overUdp) {
    Call* call = callWithId(record.callId);
    // Records for an id that is no longer running may be answered with an end.
    if (!call) return endUnknownCall(record.callId);
    // Only the inviting side confirms an acceptance.
    if (!fromPeer(*call, record) || !call->inviting) return;
    if (call->state != CallState::Inviting && call->state != CallState::Active) return;
    swapToOwn(record);
    // The first acceptance switches the wait to the handshake limit; later ones keep that
    // deadline.
    if (call->state == CallState::Inviting && call->confirmTargets.empty()) {
        call->deadline = Clock::now() + m_handshakeLimit;
        call->deadlineKey = QStringLiteral("s_callnopath");
    }
    record.kind = static_cast<std::int32_t>(AvInviteKind::Confirm);
    QHostAddress host;
    quint16 targetPort = 0;
    // A direct Accept that arrived over UDP is answered at its source, which is also noted.
    // Otherwise the answer goes to the public address and port named in the record.
    if (overUdp && record.direct) {
        host = from;
        targetPort = port;
        noteSource(*call, from, port);
    } else {
        host = publicAddressOf(record);
        targetPort = parsePort(record.publicPort).value_or(0);
    }
    if (!unicast(host, targetPort) || !mayAnswer(*call)) return;
    sendTo(record, host.toString(), targetPort);
    // At most two targets are kept for repeats, for example one public address from the relayed
    // Accept and one direct source.
    if (call->confirmTargets.size() < 2) call->confirmTargets.emplace_back(host, targetPort);
    call->nextConfirm = Clock::now() + kConfirmRepeat;
}

// The invitee hears that the inviter is ready: it answers and starts.
void CallControl::takeConfirmation(AvInviteRec record, const QHostAddress& from, quint16 port) {
    Call* call = callWithId(record.callId);
    if (!call) return endUnknownCall(record.callId);
    // Only the invited side answers a confirmation.
    if (!fromPeer(*call, record) || call->inviting) return;
    if (call->state != CallState::Accepted && call->state != CallState::Active) return;
    if (!unicast(from, port)) return;
    swapToOwn(record);
    noteSource(*call, from, port);
    record.kind = static_cast<std::int32_t>(AvInviteKind::ConfirmAck);
    if (mayAnswer(*call)) sendTo(record, from.toString(), port);
    // Media start on the first confirmation; later ones can only switch the call to a direct path.
    choosePeerAndStart(*call, from, port, record.direct);
}

void CallControl::takeConfirmationAnswer(const AvInviteRec& record, const QHostAddress& from, quint16 port) {
    Call* call = callWithId(record.callId);
    if (!call) return endUnknownCall(record.callId);
    if (!fromPeer(*call, record) || !call->inviting) return;
    if (call->state != CallState::Inviting && call->state != CallState::Active) return;
    if (!unicast(from, port)) return;
    noteSource(*call, from, port);
    choosePeerAndStart(*call, from, port, record.direct);
}

// The first path that completes carries the media; a direct one replaces one through public
// addresses, also once media flow.
void CallControl::choosePeerAndStart(Call& call, const QHostAddress& from, quint16 port, bool direct) {
    if (!unicast(from, port)) return;
    const bool active = call.state == CallState::Active;
    // Once the call is Active, only a direct path replaces one that is not direct; any other path
    // is ignored.
    if (active && (call.mediaDirect || !direct)) return;
    call.mediaHost = from;
    call.mediaPort = port;
    call.mediaDirect = direct;
    if (active) {
        // The new path is recorded even if this call does not hold the media objects, but then
        // nothing is told about it.
        if (!mediaRunFor(call)) return;
        m_voice->setPeer(from, port);
        if (m_video) m_video->setPeer(from, port);
        return;
    }
    // Another call became active between accepting and confirming.
    if (anyActive()) {
        // Another call took the devices meanwhile: this one cannot go on.
        sendToServer(ownRecord(call, AvInviteKind::End), false);
        endCall(call);
        Q_EMIT notice(call.peerId, QString(), QStringLiteral("s_closeav"));
        return;
    }
    // Voice always starts and video is added for video calls. State becomes Active last, which
    // stops the ticker unless another call rings.
    startVoice(call);
    if (call.media == CallMedia::Video) startVideo(call);
    setState(call, CallState::Active);
}

void CallControl::startVoice(Call& call) {
    // Held as a raw pointer here and released only through stopMedia's deleteLater.
    m_voice = new VoiceCall(call.callId, m_session.udpDescriptor(), m_devices);
    m_voicePeer = key(call.peerId);
    m_voice->setPeer(call.mediaHost, call.mediaPort);
    // After the move the object lives on the media thread, so start is invoked there as a queued
    // call.
    m_voice->moveToThread(&m_mediaThread);
    m_voice->setMicrophoneVolume(m_microphoneVolume);
    m_voice->setSpeakerVolume(m_speakerVolume);
    const QString peerId = call.peerId;
    const bool video = call.media == CallMedia::Video;
    // The lambda captures the call id by value, so a late report can be checked against the call
    // that is running now.
    connect(m_voice, &VoiceCall::devicesOpened, this, [this, peerId, video, id = call.callId](bool microphone, bool speaker) {
        if (!running(id)) return;  // reported after the call ended
        if (!microphone) Q_EMIT notice(peerId, QString(), QStringLiteral("s_failinitMic"));
        if (!speaker) Q_EMIT notice(peerId, QString(), QStringLiteral("s_failinitSpk"));
        if (!video) Q_EMIT notice(peerId, QString(), QStringLiteral("s_voipstart"));
    });
    QMetaObject::invokeMethod(m_voice, &VoiceCall::start);
}

// Pictures beside the speech; without the codec or the camera the call goes on with what works.
void CallControl::startVideo(Call& call) {
    m_video = new VideoCall(call.callId, m_session.udpDescriptor(), m_cameras, m_cameraId);
    m_video->setPeer(call.mediaHost, call.mediaPort);
    m_video->moveToThread(&m_mediaThread);
    // What the media thread reports after the call ended is not shown.
    const QString peerId = call.peerId;
    const std::string id = call.callId;
    connect(m_video, &VideoCall::unavailable, this, [this, peerId, id](const QString& reason) {
        if (running(id)) Q_EMIT notice(peerId, reason, QString());
    });
    connect(m_video, &VideoCall::cameraStarted, this, [this, peerId, id](bool started) {
        if (!running(id)) return;
        Q_EMIT notice(peerId, QString(), started ? QStringLiteral("s_camStart") : QStringLiteral("s_failinitCam"));
    });
    connect(m_video, &VideoCall::pictureReceived, this, [this, peerId, id](const QImage& picture) {
        if (running(id)) Q_EMIT pictureReceived(peerId, picture);
    });
    connect(m_video, &VideoCall::pictureTaken, this, [this, peerId, id](const QImage& picture) {
        if (running(id)) Q_EMIT pictureTaken(peerId, picture);
    });
    QMetaObject::invokeMethod(m_video, &VideoCall::start);
}

// Speech only from where this call's media come from.
void CallControl::takeSpeech(ByteView datagram, const QHostAddress& from, quint16 port) {
    AudioRec record;
    ByteView frames;
    if (!parseAudio(datagram, record, frames)) return;
    Call* call = callWithId(record.callId);
    if (!call) return endUnknownCall(record.callId);
    if (!fromMediaPeer(*call, from, port)) return;
    // m_voice cannot be null here, because fromMediaPeer requires this call to hold the media.
    m_voice->receive(frames, record.sequence);
}

void CallControl::takePictures(const QByteArray& datagram, const QHostAddress& from, quint16 port) {
    VideoRec record;
    ByteView piece;
    if (!parseVideo(asBytes(datagram), record, piece))
        return;
    Call* call = callWithId(record.callId);
    if (!call) return endUnknownCall(record.callId);
    // The video side is given the whole datagram, not just the parsed piece.
    if (m_video && fromMediaPeer(*call, from, port)) m_video->receive(datagram);
}

// The media peer, or another address the handshake of this call came from: the other side may
// not have heard which path won.
bool CallControl::fromMediaPeer(const Call& call, const QHostAddress& from, quint16 port) const {
    if (call.state != CallState::Active || !mediaRunFor(call)) return false;
    const auto same = [&](const QHostAddress& host, quint16 hostPort) {
        // Compares IPv4 numbers and ports.
        return from.toIPv4Address() == host.toIPv4Address() && port == hostPort;
    };
    return same(call.mediaHost, call.mediaPort) ||
           std::any_of(call.handshakeSources.begin(), call.handshakeSources.end(),
                       [&](const auto& source) { return same(source.first, source.second); });
}

// ---- building and sending records

AvInviteRec CallControl::ownRecord(const Call& call, AvInviteKind kind) const {
    AvInviteRec record;
    record.callId = call.callId;
    record.senderId = m_session.toWire(m_session.userId());
    record.senderName = m_session.toWire(m_session.userName());
    record.receiverId = m_session.toWire(call.peerId);
    record.receiverName = m_session.toWire(call.peerName);
    record.media = static_cast<std::uint8_t>(call.media);
    record.kind = static_cast<std::int32_t>(kind);
    // Only an Invite carries this side's address list.
    if (kind == AvInviteKind::Invite) record.addressList = ownAddressList();
    return record;
}

// An answer goes back as the same record, with this side as its sender.
void CallControl::swapToOwn(AvInviteRec& record) const {
    // exchange returns the old sender, which becomes the receiver, while this user becomes the
    // sender.
    record.receiverId = std::exchange(record.senderId, m_session.toWire(m_session.userId()));
    record.receiverName = std::exchange(record.senderName, m_session.toWire(m_session.userName()));
}

// Whole entries only: what does not fit the field is left out.
std::string CallControl::ownAddressList() const {
    std::string list = buildAddressList(m_session.callAddresses(), m_session.localUdpPort());
    // Cuts after the last ';' within the first 100 characters. For example, a 130-character list
    // with a ';' at index 95 keeps 96 characters. With no ';' there, rfind gives npos, which plus
    // one wraps to 0 and leaves the list empty.
    if (list.size() > kAddressListWidth) list.resize(list.rfind(';', kAddressListWidth - 1) + 1);
    return list;
}

bool CallControl::fromPeer(const Call& call, const AvInviteRec& record) const {
    return m_session.fromWire(record.senderId).compare(call.peerId, Qt::CaseInsensitive) == 0;
}

void CallControl::sendToServer(const AvInviteRec& record, bool inviteRoute) {
    // The invite route carries invitations and the acceptance; every other record takes the
    // sign-in host route.
    m_session.sendCallRecord(buildAvInvite(record),
                             inviteRoute ? ClientSession::CallRoute::Invite : ClientSession::CallRoute::SignInHost);
}

void CallControl::sendTo(const AvInviteRec& record, const QString& host, quint16 port) {
    const Buffer datagram = buildAvInvite(record);
    m_session.sendDatagram(toByteArray(datagram),
                           host, port);
}

// The address the server saw the other client's datagrams come from; on the server's own
// machine that is loopback, which means the server's host. Anything but an address is nothing.
QHostAddress CallControl::publicAddressOf(const AvInviteRec& record) const {
    const QHostAddress host(QString::fromStdString(record.publicIp));
    return host.isLoopback() ? QHostAddress(m_session.signInHost()) : host;
}

void CallControl::sendToPublicAddress(const AvInviteRec& record) {
    const QHostAddress host = publicAddressOf(record);
    const quint16 port = parsePort(record.publicPort).value_or(0);
    if (unicast(host, port)) sendTo(record, host.toString(), port);
}

// Media or records of a call that ended here: the other side is told again, now and then. Calls
// never known here get nothing; the server could not route their end anyway.
void CallControl::endUnknownCall(const std::string& callId) {
    const auto ended = std::find_if(m_ended.begin(), m_ended.end(),
                                    [&](const EndedCall& call) { return call.callId == callId; });
    if (ended == m_ended.end()) return;
    // At most one end goes out per kUnknownCallEndGap, counted across all ended calls together.
    if (m_lastUnknownEnd.isValid() && m_lastUnknownEnd.elapsed() < kUnknownCallEndGap.count()) return;
    m_lastUnknownEnd.start();
    // A temporary Call rebuilt from the ended entry lets ownRecord form the End record.
    Call call;
    call.callId = ended->callId;
    call.peerId = ended->peerId;
    call.peerName = ended->peerName;
    call.media = ended->media;
    sendToServer(ownRecord(call, AvInviteKind::End), false);
}

}  // namespace kro::client
