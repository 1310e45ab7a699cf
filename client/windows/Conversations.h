#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

#include "client/calls/CallControl.h"
#include "client/core/MessageHistory.h"
#include "client/core/SessionValues.h"
#include "client/windows/HistoryWindow.h"
#include "ui/TranslationTable.h"

class QWidget;

namespace kro {
class Prompter;
}  // namespace kro

namespace kro::client {

class ContactDirectory;
class SoundPlayer;
class ClientSession;
class ConversationWindow;
struct DirectoryUser;

// The open conversation windows (ChatWindows) and the operations that open them or hand them
// received messages. Everything runs on the main thread, so the list needs no lock.
class Conversations : public QObject {
    Q_OBJECT
public:
    // Calls use these audio devices; without any, the desktop's.
    Conversations(ClientSession& session, ContactDirectory& directory, Prompter& prompter, SoundPlayer& sounds,
                  QWidget* owner, std::optional<AudioDevices> audio = std::nullopt);
    ~Conversations() override;

    // A new one-to-one window, in the list, not yet shown.
    ConversationWindow* openChatWindow(const QString& peerId, const QString& peerName);
    // The existing one-to-one window with the peer, shown; otherwise a new one.
    ConversationWindow* openChat(const QString& peerId);
    // One id: as openChat; several: a new multi-user conversation. Shown.
    ConversationWindow* openWithUsers(const QStringList& ids);
    ConversationWindow* openBroadcast(const QStringList& ids);
    // The peer's conversation window, then its Start Talking or Start Camera.
    void startCallWith(const QString& peerId, CallMedia media);
    // Before a call: the devices of the tuning wizard; when none was chosen yet and the desktop
    // has some, the wizard runs first. False when the user did not finish it.
    bool readyToCall(CallMedia media, QWidget* parent);
    // The wizard's choice of devices and volumes, for the calls to come.
    void applyTuning();

    ConversationWindow* findChatByPeer(const QString& userId) const;
    ConversationWindow* findChatByMultiChatId(const QString& multiChatId) const;
    std::vector<ConversationWindow*> windows() const;

    // Received messages, deciphered by the session: the conversation's window shows them and the
    // history keeps them as their writers wrote them.
    void deliverChat(const kro::client::ReceivedChat& chat);
    void deliverMultChat(const kro::client::ReceivedMultChat& chat);

    // A member's presence changed (or everybody's, for refreshMembers).
    void setUserStatus(const DirectoryUser& user);
    void refreshMembers();
    // Signing in again through the dialog starts without windows.
    void closeAll();

    // The history window, created once, filtered to a party or showing everybody.
    void showHistory(const std::optional<QString>& party);
    // A message was sent to the peer: "Recent Contacts" learns it.
    void touchRecentContact(const QString& peerId);

    ClientSession& session() { return m_session; }
    ContactDirectory& directory() { return m_directory; }
    Prompter& prompter() { return m_prompter; }
    SoundPlayer& sounds() { return m_sounds; }
    MessageHistory& history() { return m_history; }
    CallControl& calls() { return m_calls; }
    HistoryWindow* historyWindow() const { return m_historyWindow; }

Q_SIGNALS:
    // A message opened a window: the tray shows who spoke.
    void messageBalloon(const QString& title, const QString& text);
    // A new row of "Recent Contacts".
    void recentContactAdded(const QString& userId);
    // A member's details were asked for from a conversation window.
    void userDetailsWanted(const QString& userId);
    // A conversation window's Send a File, for its other members.
    void sendFileWanted(const QStringList& userIds);
    // A confirmed screen shot, saved as a JPEG file, for a conversation's other members.
    void screenShotTaken(const QStringList& userIds, const QString& jpegPath, const QString& offeredName);

private:
    ConversationWindow* newWindow();
    void forget(ConversationWindow* window);
    void popUp(ConversationWindow* window, const QString& senderName, const QString& text);
    void showInvitation(const QString& peerId, const QString& peerName, CallMedia media);

    ClientSession& m_session;
    ContactDirectory& m_directory;
    Prompter& m_prompter;
    SoundPlayer& m_sounds;
    QWidget* m_owner;
    TranslationTable m_texts;
    MessageHistory m_history;
    CallControl m_calls;
    bool m_audioGiven;  // devices handed in (tests) are kept
    std::vector<QPointer<ConversationWindow>> m_windows;
    QPointer<HistoryWindow> m_historyWindow;
};

}  // namespace kro::client
