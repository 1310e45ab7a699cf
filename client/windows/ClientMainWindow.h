#pragma once

#include <QMainWindow>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <functional>

#include "client/core/ContactDirectory.h"
#include "client/core/Presence.h"
#include "client/core/SessionValues.h"
#include "client/windows/SignInDialog.h"
#include "client/windows/TransferWindow.h"
#include "ui/Prompter.h"
#include "ui/TranslationTable.h"

class QAction;
class QMenu;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QToolButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace kro {
class TrayIcon;
}  // namespace kro

namespace kro::client {

enum class CallMedia : std::uint8_t;

class ClientSession;
class ContactTrees;
class Conversations;
class IdleTime;
class SoundPlayer;

// The client's main window: the sign-in page, the contact page (filled by the contact trees),
// the menus of the signed-in and signed-out states and the tray. It shows what the session
// reports and acts through the session.
class ClientMainWindow : public QMainWindow {
    Q_OBJECT
public:
    ClientMainWindow(ClientSession& session, Prompter& prompter, SoundPlayer& sounds);

    void startUp();
    void openSignIn(SignInDialog::Tag tag = SignInDialog::FromButton);

    QPushButton* signInButton() const { return m_login; }
    bool showsSignInPage() const;
    QAction* action(const char* key) const { return m_actions.value(QString::fromLatin1(key)); }
    ContactDirectory& directory() { return m_directory; }
    ContactTrees& trees() { return *m_trees; }
    QToolButton* statusButton() const { return m_statusButton; }

    // The own status from the status menus; "Invisible" needs its right.
    void setOwnStatus(const std::string& status);
    // The automatic N/A: after LEAVEMIN minutes without input an "Online" user becomes "N/A",
    // and returns to "Online" at the next input. idleTime lets tests stand in for the desktop.
    void checkIdleTime();
    void setIdleSource(std::function<std::chrono::milliseconds()> idleTime) {
        m_idleTime = std::move(idleTime);
    }

    // The open conversation windows: a hidden one means an unread message, and the tray blinks
    // until it is shown.
    Conversations& conversations() { return *m_conversations; }
    bool trayBlinking() const { return m_blinking; }
    void checkUnreadConversations();
    void trayDoubleClick();

    // A confirmed change of the own details.
    void applyOwnDetails(const Details& details);
    void sortByDepartmentTriggered();
    void sortByPresenceTriggered();

public Q_SLOTS:
    void signOutTriggered();
    void closeTriggered();
    void exitTriggered();
    void aboutTriggered();
    void optionsTriggered();
    void changePasswordTriggered();
    void myDetailsTriggered();
    void addContactTriggered();
    // Action menu: the select-users dialog, then a conversation or a broadcast (right 8).
    void sendMessageTriggered();
    void broadcastTriggered();
    // Action menu: the select-users dialog, then a sending window (right 2).
    void sendFileTriggered();
    void voiceTriggered();
    void videoTriggered();
    void callChosenUser(kro::client::CallMedia media);
    // A sending window for these users; a received offer opens a receiving window.
    TransferWindow* openSendWindow(const QStringList& ids);
    TransferWindow* openReceiveWindow(const FileOffer& offer);
    TransferWindow* openScreenShotWindow(const QStringList& ids, const QString& jpegPath, const QString& offeredName);
    std::vector<TransferWindow*> transferWindows() const;
    // A department's "Broadcast a Message...": to the users under it, with the same right.
    void departmentBroadcastTriggered(QTreeWidgetItem* group);
    void historyTriggered();
    void wizardTriggered();
    // A second start of the program: this window comes to the front, also out of the tray.
    void bringToFront();

Q_SIGNALS:
    void closed();
    // Another user came online or went away, as the tray balloon says.
    void presenceNoticed(const QString& userId, kro::client::PresenceNotice notice);

protected:
    // Whether the desktop has a tray to put the window and its notices in.
    virtual bool hasTray() const;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    static QSize fittingSize();
    void buildMenus();
    QAction* addAction(QMenu* menu, const char* key, void (ClientMainWindow::*slot)() = nullptr);
    void onSignedInChanged(bool signedIn);
    void onConnectFailed(const QString& reason);
    void onSignInRefused();
    void onKickedOut(const QString& reason);
    void notify(const QString& title, const QString& text);
    void putAway();
    void showTabPictures(bool signedIn);
    static QStringList usersUnder(QTreeWidgetItem* group);
    bool mayBroadcast();
    QWidget* buildContactPage();
    QMenu* buildStatusMenu(QWidget* parent);
    void onDirectoryReceived(const std::string& directoryText, const std::string& onlineText);
    void onPresenceChanged(const QString& userId, const std::string& status);
    void showOwnStatus();
    void deleteContact(QTreeWidgetItem* node);
    void showTreeMenu(QTreeWidget* tree, const QPoint& at);
    void addDepartmentEntries(QMenu& menu, QTreeWidgetItem* group);
    void showUserDetails(const QString& userId);
    bool maySendFiles();
    QStringList displayNames(const QStringList& ids);
    void closeTransfers();
    QStringList chooseUsers();

    ClientSession& m_session;
    Prompter& m_prompter;
    SoundPlayer& m_sounds;
    TranslationTable m_texts;
    QStackedWidget* m_pages;
    QPushButton* m_login;
    QWidget* m_contacts = nullptr;
    QToolButton* m_statusButton = nullptr;
    QTreeWidget* m_byDepartmentTree = nullptr;
    QTreeWidget* m_byPresenceTree = nullptr;
    QTreeWidget* m_myGroupsTree = nullptr;
    QStackedWidget* m_sortedTrees = nullptr;
    QTabWidget* m_tabs = nullptr;
    ContactDirectory m_directory;
    ContactTrees* m_trees = nullptr;
    IdleTime* m_idle = nullptr;
    std::function<std::chrono::milliseconds()> m_idleTime;
    std::string m_savedStatus;
    std::vector<QAction*> m_statusEntries;
    Conversations* m_conversations = nullptr;
    std::vector<QPointer<TransferWindow>> m_transfers;
    QTimer* m_blinkTimer = nullptr;
    QTimer* m_notifyTimer = nullptr;
    bool m_blinking = false;
    bool m_blinkPhase = false;
    QMap<QString, QAction*> m_actions;
    TrayIcon* m_tray = nullptr;
    bool m_exiting = false;
    bool m_fromDialog = false;
};

}  // namespace kro::client
