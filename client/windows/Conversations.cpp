/*
 * Keeps the open conversation windows and routes work to them: it opens one-to-one, multi-user and
 * broadcast windows, hands received messages and call events to the matching window, and records
 * received messages in the history. Windows are held as QPointer entries. newWindow adds one, and
 * the window's closing signal calls forget, which removes it. windows() returns only the live
 * ones, and every lookup and loop goes through it. Call events from CallControl reach only an
 * existing one-to-one window for the peer; an invitation is the one event that opens a window.
 * readyToCall may run the tuning wizard before applyTuning pushes the stored device choice into
 * CallControl, and neither touches devices that were handed to the constructor.
 */
#include "client/windows/Conversations.h"

#include <QAudioDevice>
#include <QCameraDevice>
#include <QMediaDevices>
#include <QWidget>

#include "client/windows/ConversationWindow.h"
#include "client/core/ChatTexts.h"
#include "client/windows/HistoryWindow.h"
#include "client/core/ContactDirectory.h"
#include "client/core/LocalStore.h"
#include "client/core/ClientSession.h"
#include "client/core/TuningChoice.h"
#include "client/platform/SoundPlayer.h"
#include "client/windows/TuningWizard.h"

namespace kro::client {

// Without handed-in devices, calls start on desktop devices built from empty ids until applyTuning
// supplies the stored choice; m_audioGiven remembers which case applies.
Conversations::Conversations(ClientSession& session, ContactDirectory& directory, Prompter& prompter, SoundPlayer& sounds,
                             QWidget* owner, std::optional<AudioDevices> audio)
    : QObject(owner),
      m_session(session),
      m_directory(directory),
      m_prompter(prompter),
      m_sounds(sounds),
      m_owner(owner),
      m_texts(QStringLiteral(":/lang/ClientChatFrm.tsv")),
      m_history(session.store()),
      m_calls(session, audio ? std::move(*audio) : AudioDevices::desktop({}, {})),
      m_audioGiven(audio.has_value()) {
    // A change of sign-in state reaches every live window, whatever its kind.
    connect(&m_session, &ClientSession::signedInChanged, this, [this](bool signedIn) {
        for (ConversationWindow* window : windows()) window->setSignedIn(signedIn);
    });
    connect(&m_calls, &CallControl::invited, this, &Conversations::showInvitation);
    connect(&m_calls, &CallControl::stateChanged, this, [this](const QString& peerId, CallState state) {
        if (ConversationWindow* window = findChatByPeer(peerId)) window->showCallState(state);
    });
    // An empty key means the prefix is the whole notice; otherwise the translated text for the key
    // is appended, so prefix "Ann" with key "s_x" shows "Ann" followed by the translation of s_x.
    connect(&m_calls, &CallControl::notice, this, [this](const QString& peerId, const QString& prefix, const QString& key) {
        if (ConversationWindow* window = findChatByPeer(peerId))
            window->showNotice(key.isEmpty() ? prefix : prefix + m_texts(key));
    });
    // The ring sound plays even when no window for the peer is open, since the peer id is ignored.
    connect(&m_calls, &CallControl::ring, this, [this](const QString&, const QString& sound) { m_sounds.play(sound); });
    connect(&m_calls, &CallControl::pictureReceived, this, [this](const QString& peerId, const QImage& picture) {
        if (ConversationWindow* window = findChatByPeer(peerId)) window->showPeerPicture(picture);
    });
    connect(&m_calls, &CallControl::pictureTaken, this, [this](const QString& peerId, const QImage& picture) {
        if (ConversationWindow* window = findChatByPeer(peerId)) window->showOwnPicture(picture);
    });
}

// An invitation opens or finds the inviter's window, which asks; the tray tells who calls.
void Conversations::showInvitation(const QString& peerId, const QString& peerName, CallMedia media) {
    ConversationWindow* window = findChatByPeer(peerId);
    // A new window from openChatWindow is not shown yet; it is shown a few lines below, only if
    // hidden.
    if (!window) window = openChatWindow(peerId, peerName);
    const bool video = media == CallMedia::Video;
    const QString text = peerName + m_texts(video ? QStringLiteral("s_InviteVideo") : QStringLiteral("s_InviteAudio"));
    window->showInvitation(text);
    if (!window->isVisible()) window->show();
    window->startAttention();
    // The balloon's title depends on the media, and its text is the same line the window shows.
    Q_EMIT messageBalloon(m_texts(video ? QStringLiteral("s_Vinvite") : QStringLiteral("s_Ainvite")), text);
}

bool Conversations::readyToCall(CallMedia media, QWidget* parent) {
    // Devices handed to the constructor are kept as they are: no wizard and no tuning is applied.
    if (m_audioGiven) return true;
    const TuningChoice choice = TuningChoice::load(m_session.store());
    const bool video = media == CallMedia::Video;
    // Video needs a chosen camera, and audio needs a chosen speaker; the microphone id is not
    // checked here.
    const bool chosen = video ? !choice.cameraId.isEmpty() : !choice.speakerId.isEmpty();
    const bool desktopHasSome = video ? !QMediaDevices::videoInputs().isEmpty() : !QMediaDevices::audioOutputs().isEmpty();
    // The wizard runs only when nothing is chosen and the desktop has such a device. With no
    // device at all, the call still goes ahead with the stored choice, and the result is true.
    if (!chosen && desktopHasSome && TuningWizard::run(parent, m_session.store()) != TuningWizard::Result::Accepted)
        return false;
    // The choice is read again from the store, so whatever the wizard just saved is used.
    applyTuning();
    return true;
}

void Conversations::applyTuning() {
    if (m_audioGiven) return;
    const TuningChoice choice = TuningChoice::load(m_session.store());
    // Devices are rebuilt from the stored ids each time, so a changed choice replaces the earlier
    // devices.
    m_calls.setAudioDevices(AudioDevices::desktop(choice.microphoneId, choice.speakerId));
    m_calls.setCameraId(choice.cameraId);
    m_calls.setMicrophoneVolume(choice.microphoneVolume);
    m_calls.setSpeakerVolume(choice.speakerVolume);
}

void Conversations::startCallWith(const QString& peerId, CallMedia media) {
    ConversationWindow* window = openChat(peerId);
    // The window's own button handler starts the call, so the call follows the same path as a
    // user's click.
    media == CallMedia::Video ? window->videoClicked() : window->audioClicked();
}

// closeAll tells CallControl about each one-to-one window before deleting it, and it also deletes
// the history window.
Conversations::~Conversations() { closeAll(); }

ConversationWindow* Conversations::newWindow() {
    // The window is parented to the owner widget, while this object tracks it through a QPointer
    // that becomes null once the window is deleted.
    auto* window = new ConversationWindow(*this, m_owner);
    connect(window, &ConversationWindow::closing, this, &Conversations::forget);
    m_windows.emplace_back(window);
    return window;
}

void Conversations::forget(ConversationWindow* window) {
    // Only one-to-one windows carry a call, so only they tell CallControl that the peer's window
    // is going.
    if (window->kind() == ConversationWindow::Kind::OneToOne) m_calls.windowClosing(window->peerId());
    // Entries already nulled by deletion are swept out together with the closing window.
    std::erase_if(m_windows, [window](const QPointer<ConversationWindow>& w) { return w == window || !w; });
}

// The result is a snapshot of raw pointers, taken from entries whose QPointer is still non-null.
std::vector<ConversationWindow*> Conversations::windows() const {
    std::vector<ConversationWindow*> open;
    for (const QPointer<ConversationWindow>& window : m_windows) {
        if (window) open.push_back(window);
    }
    return open;
}

ConversationWindow* Conversations::openChatWindow(const QString& peerId, const QString& peerName) {
    ConversationWindow* window = newWindow();
    window->setPeer(peerId, peerName);
    window->setMembers(ChatTexts::memberListText({peerId}));
    return window;
}

ConversationWindow* Conversations::openChat(const QString& peerId) {
    ConversationWindow* window = findChatByPeer(peerId);
    if (!window) {
        const DirectoryUser* user = m_directory.find(peerId);
        // When the directory knows the id, the window takes the directory's userLog and display
        // name; otherwise the id serves as both.
        window = openChatWindow(user ? user->userLog : peerId, user ? user->displayName : peerId);
    }
    // showNormal also restores a minimized window before it is raised and focused.
    window->showNormal();
    window->raise();
    window->activateWindow();
    return window;
}

ConversationWindow* Conversations::openWithUsers(const QStringList& ids) {
    if (ids.isEmpty()) return nullptr;
    // A single id goes to the one-to-one path, so an existing window with that peer is reused.
    if (ids.size() == 1) return openChat(ids.first());
    ConversationWindow* window = newWindow();
    // Each call with two or more ids makes a new window with a fresh conversation id; existing
    // multi-user windows are never reused here.
    window->setMultiChatId(ClientSession::newConversationId());
    window->setMembers(ChatTexts::memberListText(ids));
    window->show();
    window->activateWindow();
    return window;
}

ConversationWindow* Conversations::openBroadcast(const QStringList& ids) {
    // A broadcast window is always new, even for a single id.
    if (ids.isEmpty()) return nullptr;
    ConversationWindow* window = newWindow();
    window->setBroadcast();
    window->setMembers(ChatTexts::memberListText(ids));
    window->show();
    window->activateWindow();
    return window;
}

ConversationWindow* Conversations::findChatByPeer(const QString& userId) const {
    for (ConversationWindow* window : windows()) {
        // The ids are compared exactly, and the first matching one-to-one window wins.
        if (window->kind() == ConversationWindow::Kind::OneToOne && window->peerId() == userId) return window;
    }
    return nullptr;
}

ConversationWindow* Conversations::findChatByMultiChatId(const QString& multiChatId) const {
    for (ConversationWindow* window : windows()) {
        // Windows of any kind are compared here, by their conversation id alone.
        if (window->multiChatId() == multiChatId) return window;
    }
    return nullptr;
}

// A message opened the window: shown unless the user wants it to wait in the tray.
void Conversations::popUp(ConversationWindow* window, const QString& senderName, const QString& text) {
    // Both settings are read for the signed-in user; popUp is called only for windows that a
    // message has just created.
    if (m_session.store().flag(Setting::kPopMsg, m_session.userId())) {
        window->show();
    }
    if (m_session.store().flag(Setting::kNotifyMsg, m_session.userId())) {
        Q_EMIT messageBalloon(senderName + m_texts(QStringLiteral("s_say")), ChatTexts::balloonText(text));
    }
}

void Conversations::deliverChat(const ReceivedChat& chat) {
    ConversationWindow* window = findChatByPeer(chat.senderId);
    if (!window) {
        window = openChatWindow(chat.senderId, chat.senderName);
        // Only a newly opened window pops up or raises a balloon; a message to a window that is
        // already open just appends to it.
        popUp(window, chat.senderName, chat.text);
    }
    // The send time is worked out once from the wire value and the current time, and that same
    // value is shown and stored.
    const QDateTime sendTime = ChatTexts::sendTimeOf(chat.sendTime, QDateTime::currentDateTime());
    window->showIncoming(chat.senderName, sendTime, chat.offline, chat.font, chat.text);
    // The sender is stored as writer and the signed-in user as receiver, and the record is filed
    // under the signed-in user's id.
    m_history.recordMessage({0, chat.senderId, chat.senderName, m_session.userId(), m_session.userName(), chat.text,
                             ChatTexts::wireTime(sendTime), chat.offline},
                            m_session.userId());
}

void Conversations::deliverMultChat(const ReceivedMultChat& chat) {
    ConversationWindow* window = findChatByMultiChatId(chat.multiChatId);
    if (!window) {
        window = newWindow();
        window->setMultiChatId(chat.multiChatId);
        window->setMembers(
            ChatTexts::memberListText(ChatTexts::multChatMembers(chat.senderId, chat.memberList, m_session.userId())));
        popUp(window, chat.senderName, chat.text);
    }
    const QDateTime sendTime = ChatTexts::sendTimeOf(chat.sendTime, QDateTime::currentDateTime());
    window->showIncoming(chat.senderName, sendTime, chat.offline, chat.font, chat.text);
    m_history.recordMultiMessage(chat.senderId, chat.senderName, ChatTexts::memberLines(chat.memberList), chat.text,
                                 m_session.userId(), m_session.userName(), ChatTexts::wireTime(sendTime),
                                 chat.offline);
}

void Conversations::setUserStatus(const DirectoryUser& user) {
    for (ConversationWindow* window : windows()) {
        // The login is looked up as text within the window's member string, ignoring case. A
        // change to the user's own status refreshes every window.
        if (window->members().contains(user.userLog, Qt::CaseInsensitive) ||
            user.userLog.compare(m_session.userId(), Qt::CaseInsensitive) == 0) {
            window->refreshMembers();
        }
    }
}

void Conversations::refreshMembers() {
    for (ConversationWindow* window : windows()) window->refreshMembers();
}

void Conversations::closeAll() {
    for (ConversationWindow* window : windows()) {
        if (window->kind() == ConversationWindow::Kind::OneToOne) m_calls.windowClosing(window->peerId());
        delete window;
    }
    // The list is cleared after the loop, because the deleted windows leave null entries behind.
    m_windows.clear();
    // m_historyWindow is a QPointer, so after a close has deleted that window this deletes
    // nothing.
    delete m_historyWindow;
}

void Conversations::showHistory(const std::optional<QString>& party) {
    if (!m_historyWindow) {
        m_historyWindow = new HistoryWindow(m_owner, m_history, m_prompter, m_session.userId());
        // Closing deletes the window and nulls the QPointer, so the next call creates a new one.
        m_historyWindow->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_historyWindow->showFor(party);
    m_historyWindow->show();
    m_historyWindow->raise();
    m_historyWindow->activateWindow();
}

void Conversations::touchRecentContact(const QString& peerId) {
    // The signal is emitted only when the store's call returns true.
    if (m_session.store().touchRecentContact(m_session.userId(), peerId)) Q_EMIT recentContactAdded(peerId);
}

}  // namespace kro::client
