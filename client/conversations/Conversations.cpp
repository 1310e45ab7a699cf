/*
 * Keeps the open conversation windows and routes traffic to them. Windows are created through
 * newWindow, held as guarded pointers, and dropped from the list when they emit closing or are
 * found destroyed. Incoming one-to-one and multi-user messages go to an existing window matched by
 * peer id or MultiChatId. If none matches, a new window is opened and may pop up. Each message is
 * then shown and recorded in the history store as deciphered plain text. Presence and sign-in
 * changes are pushed to every window that is still alive.
 */
#include "client/conversations/Conversations.h"

#include <QWidget>

#include "client/conversations/ChatFrm.h"
#include "client/conversations/ChatTexts.h"
#include "client/conversations/HisMsgFrm.h"
#include "client/session/ContactDirectory.h"
#include "client/session/LocalStore.h"
#include "client/session/MainDm.h"
#include "protocol/ConversationRecords.h"
#include "protocol/TextCipher.h"
#include "protocol/WireTexts.h"

namespace kro {

Conversations::Conversations(TdmMain& dm, ContactDirectory& directory, Prompter& prompter, SoundPlayer& sounds,
                             QWidget* owner)
    : QObject(owner),
      m_dm(dm),
      m_directory(directory),
      m_prompter(prompter),
      m_sounds(sounds),
      m_owner(owner),
      m_texts(QStringLiteral(":/lang/ClientChatFrm.tsv")),
      m_history(dm.store()) {
    // Every window that still exists learns of each sign-in change, so its send controls can
    // follow the connection.
    connect(&m_dm, &TdmMain::signedInChanged, this, [this](bool signedIn) {
        for (TfrmChat* window : windows()) window->setSignedIn(signedIn);
    });
}

Conversations::~Conversations() { closeAll(); }

TfrmChat* Conversations::newWindow() {
    auto* window = new TfrmChat(*this, m_owner);
    // Without this connection a closed window would stay in m_windows until the next forget or
    // windows() call skipped it.
    connect(window, &TfrmChat::closing, this, &Conversations::forget);
    m_windows.emplace_back(window);
    return window;
}

void Conversations::forget(TfrmChat* window) {
    // Also sweeps out entries whose window is already destroyed, so the list cannot grow with dead
    // pointers.
    std::erase_if(m_windows, [window](const QPointer<TfrmChat>& w) { return w == window || !w; });
}

// Returns only live windows, so callers may iterate without checking each pointer themselves.
std::vector<TfrmChat*> Conversations::windows() const {
    std::vector<TfrmChat*> open;
    for (const QPointer<TfrmChat>& window : m_windows) {
        if (window) open.push_back(window);
    }
    return open;
}

TfrmChat* Conversations::OpenChatWindow(const QString& peerId, const QString& peerName) {
    TfrmChat* window = newWindow();
    window->setPeer(peerId, peerName);
    // A one-to-one window's member list is the peer alone, written in the member-list text format.
    window->SetMembers(ChatTexts::memberListText({peerId}));
    return window;
}

// Reuses an open one-to-one window for the peer. Otherwise the directory supplies the id and
// display name; an unknown id stands in for both.
TfrmChat* Conversations::OpenChat(const QString& peerId) {
    TfrmChat* window = FindChatByPeer(peerId);
    if (!window) {
        const TUser* user = m_directory.find(peerId);
        window = OpenChatWindow(user ? user->UserLog : peerId, user ? user->DisplayName : peerId);
    }
    // showNormal brings a minimised window back before it is raised and focused.
    window->showNormal();
    window->raise();
    window->activateWindow();
    return window;
}

// An empty list opens nothing. One id gives a one-to-one chat. Two or more get a fresh GUID as the
// MultiChatId, e.g. {"a","b"} opens a multi-user window under a new id.
TfrmChat* Conversations::openWithUsers(const QStringList& ids) {
    if (ids.isEmpty()) return nullptr;
    if (ids.size() == 1) return OpenChat(ids.first());
    TfrmChat* window = newWindow();
    window->setMultiChatId(QString::fromStdString(newGuidText()));
    window->SetMembers(ChatTexts::memberListText(ids));
    window->show();
    window->activateWindow();
    return window;
}

// Broadcast windows have no id to look them up by, so each call opens a new one.
TfrmChat* Conversations::openBroadcast(const QStringList& ids) {
    if (ids.isEmpty()) return nullptr;
    TfrmChat* window = newWindow();
    window->setBroadcast();
    window->SetMembers(ChatTexts::memberListText(ids));
    window->show();
    window->activateWindow();
    return window;
}

// The peer id comparison is exact and case-sensitive, and only one-to-one windows are considered.
TfrmChat* Conversations::FindChatByPeer(const QString& userId) const {
    for (TfrmChat* window : windows()) {
        if (window->kind() == TfrmChat::Kind::OneToOne && window->peerId() == userId) return window;
    }
    return nullptr;
}

TfrmChat* Conversations::findChatByMultiChatId(const QString& multiChatId) const {
    for (TfrmChat* window : windows()) {
        if (window->MultiChatId() == multiChatId) return window;
    }
    return nullptr;
}

// A message opened the window: shown unless the user wants it to wait in the tray.
void Conversations::popUp(TfrmChat* window, const QString& senderName, const QString& text) {
    // A missing setting reads as "1", so both the pop-up and the balloon are on until the user
    // turns them off.
    if (m_dm.store().ReadSetting(m_dm.UserID, QString::fromLatin1(setting::kPopMsg), QStringLiteral("1")) == "1") {
        window->show();
    }
    if (m_dm.store().ReadSetting(m_dm.UserID, QString::fromLatin1(setting::kNotifyMsg), QStringLiteral("1")) == "1") {
        Q_EMIT messageBalloon(senderName + m_texts(QStringLiteral("s_say")), ChatTexts::balloonText(text));
    }
}

// Only a window opened by this message pops up; an existing one just receives the text.
void Conversations::DeliverChat(const ChatMsg& body, const QString& text) {
    const QString senderId = QString::fromStdString(body.senderId);
    const QString senderName = QString::fromStdString(body.senderName);
    TfrmChat* window = FindChatByPeer(senderId);
    if (!window) {
        window = OpenChatWindow(senderId, senderName);
        popUp(window, senderName, text);
    }
    // An unreadable send time falls back to the arrival time, and that same time is written to the
    // history.
    const QDateTime sendTime = ChatTexts::sendTimeOf(body.sendTime, QDateTime::currentDateTime());
    window->showIncoming(senderName, sendTime, body.offline, body.font, text);
    // History stores the deciphered text, so records stay readable whatever the encryption
    // setting.
    m_history.RecordMessage({0, senderId, senderName, m_dm.UserID, m_dm.UserName, plainText(text),
                             ChatTexts::wireTime(sendTime), body.offline},
                            m_dm.UserID);
}

void Conversations::DeliverMultChat(const MultChatMsg& body, const QString& memberList, const QString& text) {
    const QString multiChatId = QString::fromStdString(body.multiChatId);
    const QString senderId = QString::fromStdString(body.senderId);
    const QString senderName = QString::fromStdString(body.senderName);
    TfrmChat* window = findChatByMultiChatId(multiChatId);
    if (!window) {
        window = newWindow();
        window->setMultiChatId(multiChatId);
        // The new window's members exclude this user and start with the sender.
        window->SetMembers(
            ChatTexts::memberListText(ChatTexts::multChatMembers(senderId, memberList, m_dm.UserID)));
        popUp(window, senderName, text);
    }
    const QDateTime sendTime = ChatTexts::sendTimeOf(body.sendTime, QDateTime::currentDateTime());
    window->showIncoming(senderName, sendTime, body.offline, body.font, text);
    // History receives the members exactly as listed in the message, own id included, unlike the
    // window's member list.
    m_history.RecordMultiMessage(senderId, senderName, ChatTexts::memberLines(memberList), plainText(text),
                                 m_dm.UserID, m_dm.UserName, ChatTexts::wireTime(sendTime), body.offline);
}

void Conversations::SetUserStatus(const TUser& user) {
    for (TfrmChat* window : windows()) {
        // A change to this user's own status refreshes every window, since each one lists this
        // user too.
        if (window->members().contains(user.UserLog, Qt::CaseInsensitive) ||
            user.UserLog.compare(m_dm.UserID, Qt::CaseInsensitive) == 0) {
            window->refreshMembers();
        }
    }
}

void Conversations::refreshMembers() {
    for (TfrmChat* window : windows()) window->refreshMembers();
}

void Conversations::closeAll() {
    // The history window is deleted as well, so nothing this object created outlives it.
    for (TfrmChat* window : windows()) delete window;
    m_windows.clear();
    delete m_historyWindow;
}

void Conversations::showHistory(const std::optional<QString>& party) {
    // A history window is created only when none is held, and it deletes itself when closed.
    if (!m_historyWindow) {
        m_historyWindow = new TfrmHisMsg(m_owner, m_history, m_prompter, m_dm.UserID);
        m_historyWindow->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_historyWindow->showFor(party);
    m_historyWindow->show();
    m_historyWindow->raise();
    m_historyWindow->activateWindow();
}

QString Conversations::plainText(const QString& wireText) const {
    // With encryption off the wire text is the plain text. A text that fails to decipher is
    // returned unchanged rather than dropped.
    if (!m_dm.EncryptMsg) return wireText;
    try {
        return QString::fromStdString(m_dm.cipher().DecryptText(wireText.toStdString()));
    } catch (const CipherError&) {
        return wireText;
    }
}

void Conversations::touchRecentContact(const QString& peerId) {
    // The signal fires only when the store returns true for this contact.
    if (m_dm.store().touchRecentContact(m_dm.UserID, peerId)) Q_EMIT recentContactAdded(peerId);
}

}  // namespace kro
