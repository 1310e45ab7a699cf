#include "client/windows/Conversations.h"

#include <QWidget>

#include "client/windows/ConversationWindow.h"
#include "client/core/ChatTexts.h"
#include "client/windows/HistoryWindow.h"
#include "client/core/ContactDirectory.h"
#include "client/core/LocalStore.h"
#include "client/core/ClientSession.h"
#include "protocol/ConversationRecords.h"
#include "protocol/TextCipher.h"
#include "protocol/WireTexts.h"

namespace kro::client {

Conversations::Conversations(ClientSession& dm, ContactDirectory& directory, Prompter& prompter, SoundPlayer& sounds,
                             QWidget* owner)
    : QObject(owner),
      m_dm(dm),
      m_directory(directory),
      m_prompter(prompter),
      m_sounds(sounds),
      m_owner(owner),
      m_texts(QStringLiteral(":/lang/ClientChatFrm.tsv")),
      m_history(dm.store()) {
    connect(&m_dm, &ClientSession::signedInChanged, this, [this](bool signedIn) {
        for (ConversationWindow* window : windows()) window->setSignedIn(signedIn);
    });
}

Conversations::~Conversations() { closeAll(); }

ConversationWindow* Conversations::newWindow() {
    auto* window = new ConversationWindow(*this, m_owner);
    connect(window, &ConversationWindow::closing, this, &Conversations::forget);
    m_windows.emplace_back(window);
    return window;
}

void Conversations::forget(ConversationWindow* window) {
    std::erase_if(m_windows, [window](const QPointer<ConversationWindow>& w) { return w == window || !w; });
}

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
        window = openChatWindow(user ? user->userLog : peerId, user ? user->displayName : peerId);
    }
    window->showNormal();
    window->raise();
    window->activateWindow();
    return window;
}

ConversationWindow* Conversations::openWithUsers(const QStringList& ids) {
    if (ids.isEmpty()) return nullptr;
    if (ids.size() == 1) return openChat(ids.first());
    ConversationWindow* window = newWindow();
    window->setMultiChatId(QString::fromStdString(newGuidText()));
    window->setMembers(ChatTexts::memberListText(ids));
    window->show();
    window->activateWindow();
    return window;
}

ConversationWindow* Conversations::openBroadcast(const QStringList& ids) {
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
        if (window->kind() == ConversationWindow::Kind::OneToOne && window->peerId() == userId) return window;
    }
    return nullptr;
}

ConversationWindow* Conversations::findChatByMultiChatId(const QString& multiChatId) const {
    for (ConversationWindow* window : windows()) {
        if (window->MultiChatId() == multiChatId) return window;
    }
    return nullptr;
}

// A message opened the window: shown unless the user wants it to wait in the tray.
void Conversations::popUp(ConversationWindow* window, const QString& senderName, const QString& text) {
    if (m_dm.store().readSetting(m_dm.userId, QString::fromLatin1(setting::kPopMsg), QStringLiteral("1")) == "1") {
        window->show();
    }
    if (m_dm.store().readSetting(m_dm.userId, QString::fromLatin1(setting::kNotifyMsg), QStringLiteral("1")) == "1") {
        Q_EMIT messageBalloon(senderName + m_texts(QStringLiteral("s_say")), ChatTexts::balloonText(text));
    }
}

void Conversations::deliverChat(const ChatMsg& body, const QString& text) {
    const QString senderId = QString::fromStdString(body.senderId);
    const QString senderName = QString::fromStdString(body.senderName);
    ConversationWindow* window = findChatByPeer(senderId);
    if (!window) {
        window = openChatWindow(senderId, senderName);
        popUp(window, senderName, text);
    }
    const QDateTime sendTime = ChatTexts::sendTimeOf(body.sendTime, QDateTime::currentDateTime());
    window->showIncoming(senderName, sendTime, body.offline, body.font, text);
    m_history.recordMessage({0, senderId, senderName, m_dm.userId, m_dm.userName, plainText(text),
                             ChatTexts::wireTime(sendTime), body.offline},
                            m_dm.userId);
}

void Conversations::deliverMultChat(const MultChatMsg& body, const QString& memberList, const QString& text) {
    const QString multiChatId = QString::fromStdString(body.multiChatId);
    const QString senderId = QString::fromStdString(body.senderId);
    const QString senderName = QString::fromStdString(body.senderName);
    ConversationWindow* window = findChatByMultiChatId(multiChatId);
    if (!window) {
        window = newWindow();
        window->setMultiChatId(multiChatId);
        window->setMembers(
            ChatTexts::memberListText(ChatTexts::multChatMembers(senderId, memberList, m_dm.userId)));
        popUp(window, senderName, text);
    }
    const QDateTime sendTime = ChatTexts::sendTimeOf(body.sendTime, QDateTime::currentDateTime());
    window->showIncoming(senderName, sendTime, body.offline, body.font, text);
    m_history.recordMultiMessage(senderId, senderName, ChatTexts::memberLines(memberList), plainText(text),
                                 m_dm.userId, m_dm.userName, ChatTexts::wireTime(sendTime), body.offline);
}

void Conversations::setUserStatus(const DirectoryUser& user) {
    for (ConversationWindow* window : windows()) {
        if (window->members().contains(user.userLog, Qt::CaseInsensitive) ||
            user.userLog.compare(m_dm.userId, Qt::CaseInsensitive) == 0) {
            window->refreshMembers();
        }
    }
}

void Conversations::refreshMembers() {
    for (ConversationWindow* window : windows()) window->refreshMembers();
}

void Conversations::closeAll() {
    for (ConversationWindow* window : windows()) delete window;
    m_windows.clear();
    delete m_historyWindow;
}

void Conversations::showHistory(const std::optional<QString>& party) {
    if (!m_historyWindow) {
        m_historyWindow = new HistoryWindow(m_owner, m_history, m_prompter, m_dm.userId);
        m_historyWindow->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_historyWindow->showFor(party);
    m_historyWindow->show();
    m_historyWindow->raise();
    m_historyWindow->activateWindow();
}

QString Conversations::plainText(const QString& wireText) const {
    if (!m_dm.encryptMsg) return wireText;
    try {
        return QString::fromStdString(m_dm.cipher().DecryptText(wireText.toStdString()));
    } catch (const CipherError&) {
        return wireText;
    }
}

void Conversations::touchRecentContact(const QString& peerId) {
    if (m_dm.store().touchRecentContact(m_dm.userId, peerId)) Q_EMIT recentContactAdded(peerId);
}

}  // namespace kro::client
