#pragma once

#include <QMainWindow>
#include <QPointer>

#include <chrono>
#include <functional>

#include "client/session/ContactDirectory.h"
#include "client/session/LogFrm.h"
#include "client/session/Presence.h"
#include "protocol/SessionRecords.h"
#include "ui/Prompter.h"
#include "ui/TranslationTable.h"

class QAction;
class QMenu;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace kro {

class ContactTrees;
class Conversations;
class IdleTime;
class SoundPlayer;
class TdmMain;
class TrayIcon;
struct ServerMessage;

namespace client {

// The client's main window, for now its shell: the sign-in page, the contact page (filled by the
// contact trees), the menus of the signed-in and signed-out states and the tray.
class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    TfrmMain(TdmMain& dm, Prompter& prompter, SoundPlayer& sounds);

    void FormCreate();
    void btnLoginClick(TfrmLog::Tag tag = TfrmLog::FromButton);

    QPushButton* btnLogin() const { return m_login; }
    bool showsSignInPage() const;
    QAction* action(const char* key) const { return m_actions.value(QString::fromLatin1(key)); }
    ContactDirectory& directory() { return m_directory; }
    ContactTrees& trees() { return *m_trees; }
    QToolButton* btnState() const { return m_btnState; }

    // The own status from the status menus; "Invisible" needs its right.
    void SetMyStatus(const std::string& status);
    // The automatic N/A: after LEAVEMIN minutes without input an "Online" user becomes "N/A",
    // and returns to "Online" at the next input. idleTime lets tests stand in for the desktop.
    void tmNATimer();
    void setIdleSource(std::function<std::chrono::milliseconds()> idleTime) { m_idleTime = std::move(idleTime); }

    // The open conversation windows: a hidden one means an unread message, and the tray blinks
    // until it is shown.
    Conversations& conversations() { return *m_conversations; }
    bool trayBlinking() const { return m_blinking; }
    void tmTrayTimer();
    void trayDoubleClick();

    // A confirmed change of the own details.
    void UpdateMyDetails(const ChgInfoRec& details);
    void nSortGroupClick();
    void nSortOnlineClick();

public Q_SLOTS:
    void N11Click();
    void N32Click();
    void N30Click();
    void About2Click();
    void optionsClick();
    void NpasswdClick();
    void NDetailClick();
    void N15Click();
    // Action menu: the select-users dialog, then a conversation or a broadcast (right 8).
    void sendMessageClick();
    void broadcastClick();
    void historyClick();

Q_SIGNALS:
    void closed();
    // Another user came online or went away, as the tray balloon says.
    void presenceNoticed(const QString& userId, kro::PresenceNotice notice);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildMenus();
    QAction* addAction(QMenu* menu, const char* key, void (TfrmMain::*slot)() = nullptr);
    void onSignedInChanged(bool signedIn);
    void onConnectFailed(const QString& reason);
    void onLoginRefused();
    QWidget* buildContactPage();
    QMenu* buildStatusMenu(QWidget* parent);
    void onSignInAnswer(const std::string& directoryText, const std::string& onlineText);
    void onMessage(const kro::ServerMessage& message);
    void onStatus(const std::string& userId, const std::string& status);
    void showOwnStatus();
    void nDelClick(QTreeWidgetItem* node);
    void tvMouseMenu(QTreeWidget* tree, const QPoint& at);
    void addDepartmentEntries(QMenu& menu, QTreeWidgetItem* group);
    void showUserDetails(const QString& userId);
    QStringList chooseUsers();

    TdmMain& m_dm;
    Prompter& m_prompter;
    SoundPlayer& m_sounds;
    TranslationTable m_texts;
    QStackedWidget* m_pages;
    QPushButton* m_login;
    QWidget* m_contacts = nullptr;
    QToolButton* m_btnState = nullptr;
    QTreeWidget* m_tvAll = nullptr;
    QTreeWidget* m_tvActive = nullptr;
    QTreeWidget* m_tvMyGroup = nullptr;
    QStackedWidget* m_sortedTrees = nullptr;
    ContactDirectory m_directory;
    ContactTrees* m_trees = nullptr;
    IdleTime* m_idle = nullptr;
    std::function<std::chrono::milliseconds()> m_idleTime;
    std::string m_savedStatus;
    std::vector<QAction*> m_statusEntries;
    Conversations* m_conversations = nullptr;
    QTimer* m_blinkTimer = nullptr;
    QTimer* m_notifyTimer = nullptr;
    bool m_blinking = false;
    bool m_blinkPhase = false;
    QMap<QString, QAction*> m_actions;
    TrayIcon* m_tray = nullptr;
    bool m_exiting = false;
    bool m_fromDialog = false;
};

}  // namespace client
}  // namespace kro
