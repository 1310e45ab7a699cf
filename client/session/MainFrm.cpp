/*
 * Builds and drives the client's main window: a two-page stack, with sign-in at index 0 and
 * contacts at index 1, plus the menus, the tray icon and several timers. btnLoginClick runs the
 * TfrmLog dialog and hands its credentials to TdmMain::signIn. TdmMain then answers through
 * signals that switch pages, enable menu entries, fill m_directory and the ContactTrees, and pass
 * decoded chat records to Conversations. The directory, trees and conversation windows share
 * m_directory, so a status change is written there first and then pushed to the trees and windows.
 * Timers poll the idle time for the automatic N/A and look for hidden chat windows to make the
 * tray blink. Closing the window hides it, and N30Click is the shown path that sets m_exiting so
 * closeEvent lets the window close.
 */
#include "client/session/MainFrm.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "client/conversations/ChatFrm.h"
#include "client/conversations/Conversations.h"
#include "client/conversations/SelUserFrm.h"
#include "client/platform/IdleTime.h"
#include "client/platform/SoundPlayer.h"
#include "client/session/AboutFrm.h"
#include "client/session/ContactTrees.h"
#include "client/session/LocalStore.h"
#include "client/session/MainDm.h"
#include "client/session/SettingFrm.h"
#include "client/session/UserFrm.h"
#include "protocol/ConversationRecords.h"
#include "protocol/SessionRecords.h"
#include "protocol/WireTexts.h"
#include "ui/TrayIcon.h"

namespace kro::client {
namespace {

// Minimum window size in pixels, applied with setMinimumSize in the constructor.
constexpr int kMinWidth = 215;
constexpr int kMinHeight = 470;
// Upper bound on the recent contacts read from the store when onSignInAnswer builds the trees.
constexpr int kRecentContacts = 20;
// How often the automatic N/A looks at the idle time.
constexpr int kIdleCheckMs = 10000;
// Period of tmTrayTimer, which looks for hidden conversation windows.
constexpr int kTrayCheckMs = 1000;
// Half-period of the blink: the tray icon switches between the client picture and an empty icon
// every 500 ms, so one full blink takes a second.
constexpr int kBlinkMs = 500;
// While the tray blinks, the window alerts and a sound plays every 5 seconds until blinking ends.
constexpr int kNotifyMs = 5000;

// Menu entries that only make sense while signed in.
constexpr const char* kSignedInOnly[] = {"s_signout", "s_mystatus", "s_chgpass",   "s_mydetails", "s_addcontact",
                                         "s_sortby",  "s_history",  "s_options",   "s_sendmsg",   "s_broadcast"};

}  // namespace

// m_texts is declared before m_pages and m_login, so it is ready when the initializer list
// translates the button label.
TfrmMain::TfrmMain(TdmMain& dm, Prompter& prompter, SoundPlayer& sounds)
    : m_dm(dm),
      m_prompter(prompter),
      m_sounds(sounds),
      m_texts(QStringLiteral(":/lang/ClientMainFrm.tsv")),
      m_pages(new QStackedWidget),
      m_login(new QPushButton(m_texts(QStringLiteral("s_log")))) {
    // In the body: the page sets members that are declared after m_contacts.
    m_contacts = buildContactPage();
    // Built after the contact page so m_trees exists for the recentContactAdded connection further
    // down; it shares m_directory by reference with the trees.
    m_conversations = new Conversations(m_dm, m_directory, m_prompter, m_sounds, this);
    setWindowTitle(m_texts(QStringLiteral("s_caption")));
    setWindowIcon(QIcon(QStringLiteral(":/images/client.svg")));
    setMinimumSize(kMinWidth, kMinHeight);
    // Initial size, above the 215 x 470 minimum.
    resize(260, 560);

    // Page 0 of m_pages holds the program picture and the sign-in button; showsSignInPage and the
    // setCurrentIndex(0) calls rely on this index.
    auto* signInPage = new QWidget;
    auto* signInLayout = new QVBoxLayout(signInPage);
    auto* picture = new QLabel;
    picture->setPixmap(windowIcon().pixmap(96, 96));
    signInLayout->addStretch();
    signInLayout->addWidget(picture, 0, Qt::AlignHCenter);
    signInLayout->addWidget(m_login, 0, Qt::AlignHCenter);
    // Stretch 1 above and 2 below puts the picture and button about a third of the way down the
    // free space.
    signInLayout->addStretch(2);
    connect(m_login, &QPushButton::clicked, this, [this] { btnLoginClick(TfrmLog::FromButton); });
    // Adding order fixes the indices: 0 is the sign-in page and 1 is the contact page.
    m_pages->addWidget(signInPage);
    m_pages->addWidget(m_contacts);
    setCentralWidget(m_pages);
    // buildMenus creates m_tray, which the blink, balloon and kick-out handlers below dereference,
    // so it has to run before any of them can fire.
    buildMenus();

    connect(&m_dm, &TdmMain::signedInChanged, this, &TfrmMain::onSignedInChanged);
    connect(&m_dm, &TdmMain::connectFailed, this, &TfrmMain::onConnectFailed);
    connect(&m_dm, &TdmMain::loginRefused, this, &TfrmMain::onLoginRefused);
    connect(&m_dm, &TdmMain::signInAnswer, this, &TfrmMain::onSignInAnswer);
    m_idle = new IdleTime(this);
    // Default idle source is the desktop idle time; setIdleSource can replace it.
    m_idleTime = [this] { return m_idle->idle(); };
    auto* naTimer = new QTimer(this);
    connect(naTimer, &QTimer::timeout, this, &TfrmMain::tmNATimer);
    // Runs for the window's whole life; tmNATimer itself returns while signed out.
    naTimer->start(kIdleCheckMs);
    auto* trayTimer = new QTimer(this);
    connect(trayTimer, &QTimer::timeout, this, &TfrmMain::tmTrayTimer);
    trayTimer->start(kTrayCheckMs);
    // Created stopped; tmTrayTimer starts it when a hidden conversation window appears.
    m_blinkTimer = new QTimer(this);
    m_blinkTimer->setInterval(kBlinkMs);
    connect(m_blinkTimer, &QTimer::timeout, this, [this] {
        // On alternate ticks the icon is empty, which makes the blink.
        m_blinkPhase = !m_blinkPhase;
        m_tray->setIcon(m_blinkPhase ? QIcon(QStringLiteral(":/images/client.svg")) : QIcon());
    });
    m_notifyTimer = new QTimer(this);
    m_notifyTimer->setInterval(kNotifyMs);
    connect(m_notifyTimer, &QTimer::timeout, this, [this] {
        // trayDoubleClick clears m_blinking without stopping this timer, so the next tick stops it
        // here instead of alerting.
        if (!m_blinking) return m_notifyTimer->stop();
        // Asks the desktop to draw attention to the window, for example by flashing its taskbar
        // entry.
        QApplication::alert(this);
        m_sounds.PlaySound(QStringLiteral("Sent.wav"));
    });
    connect(&m_dm, &TdmMain::messageArrived, this, &TfrmMain::onMessage);
    connect(m_conversations, &Conversations::messageBalloon, this,
            [this](const QString& title, const QString& text) { m_tray->showMessage(title, text); });
    connect(m_conversations, &Conversations::recentContactAdded, m_trees, &ContactTrees::addRecentContact);
    connect(m_conversations, &Conversations::userDetailsWanted, this, &TfrmMain::showUserDetails);
    // Being kicked out shows the reason as a tray balloon and makes the sign-in button usable
    // again; pages and menus are left to the other signal handlers.
    connect(&m_dm, &TdmMain::kickedOut, this, [this](const QString& reason) {
        m_tray->showMessage(m_texts(QStringLiteral("s_caption")), reason);
        m_login->setText(m_texts(QStringLiteral("s_log")));
        m_login->setEnabled(true);
    });
}

// Creates the three trees and the ContactTrees that fills them from m_directory, then lays out the
// status button above a tab widget.
QWidget* TfrmMain::buildContactPage() {
    m_tvAll = new QTreeWidget;
    m_tvActive = new QTreeWidget;
    m_tvMyGroup = new QTreeWidget;
    m_trees = new ContactTrees(m_directory, m_tvAll, m_tvActive, m_tvMyGroup, this);
    // Every tree gets the same context menu and double-click handling.
    for (QTreeWidget* tree : {m_tvAll, m_tvActive, m_tvMyGroup}) {
        tree->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(tree, &QTreeWidget::customContextMenuRequested, this,
                [this, tree](const QPoint& at) { tvMouseMenu(tree, at); });
        connect(tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* node) {
            // A node with nothing stored under kUserIdRole yields an empty string, so
            // double-clicking it opens no chat.
            const QString id = node->data(0, ContactTrees::kUserIdRole).toString();
            if (!id.isEmpty()) m_conversations->OpenChat(id);
        });
    }
    // m_tvAll (sort by department) and m_tvActive (sort by online) share one tab; the two sort
    // slots switch between them.
    m_sortedTrees = new QStackedWidget;
    m_sortedTrees->addWidget(m_tvAll);
    m_sortedTrees->addWidget(m_tvActive);
    auto* tabs = new QTabWidget;
    tabs->setTabPosition(QTabWidget::West);
    tabs->addTab(m_tvMyGroup, m_texts(QStringLiteral("s_tabmygroup")));
    tabs->addTab(m_sortedTrees, m_texts(QStringLiteral("s_tabdirectory")));

    m_btnState = new QToolButton;
    // InstantPopup opens the status menu on a plain click instead of waiting for the arrow.
    m_btnState->setPopupMode(QToolButton::InstantPopup);
    m_btnState->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_btnState->setIconSize(QSize(32, 32));
    m_btnState->setMenu(buildStatusMenu(m_btnState));

    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(m_btnState, 0, Qt::AlignLeft);
    layout->addWidget(tabs);
    return page;
}

// The five status words, as the status button, File > "My Status" and the tray offer them.
QMenu* TfrmMain::buildStatusMenu(QWidget* parent) {
    // Each call creates a separate menu, so the status button, File menu and tray each get their
    // own copy.
    auto* menu = new QMenu(m_texts(QStringLiteral("s_mystatus")), parent);
    // Pairs of translation key and status word; the word goes to SetMyStatus and is kept as entry
    // data so showOwnStatus can pick each entry's picture.
    const std::pair<const char*, const char*> statuses[] = {
        {"s_stonline", "Online"}, {"s_stbusy", "Busy"}, {"s_staway", "Away"}, {"s_stna", "N/A"},
        {"s_stinvisible", "Invisible"}};
    for (const auto& [key, word] : statuses) {
        // Copied into a std::string so the lambda owns the word.
        const std::string status = word;
        QAction* entry = menu->addAction(m_texts(QString::fromLatin1(key)), this, [this, status] { SetMyStatus(status); });
        entry->setData(QString::fromLatin1(word));
        // m_statusEntries collects the entries of all three status menus, 15 actions in all, so
        // showOwnStatus can refresh all their icons.
        m_statusEntries.push_back(entry);
    }
    return menu;
}

// Creates a translated entry, connects it to the member slot or to a placeholder notice, and
// registers it under its key so action(key) can find it; QMap::insert replaces an earlier action
// with the same key.
QAction* TfrmMain::addAction(QMenu* menu, const char* key, void (TfrmMain::*slot)()) {
    QAction* action = menu->addAction(m_texts(QString::fromLatin1(key)));
    if (slot) {
        connect(action, &QAction::triggered, this, slot);
    } else {
        // Comes with the contacts and conversations; until then it says so instead of doing nothing.
        connect(action, &QAction::triggered, this,
                [this] { m_prompter.information(this, m_texts(QStringLiteral("s_notyet"))); });
    }
    // The registry lets onSignedInChanged enable and disable entries by key.
    m_actions.insert(QString::fromLatin1(key), action);
    return action;
}

void TfrmMain::buildMenus() {
    QMenu* file = menuBar()->addMenu(m_texts(QStringLiteral("s_file")));
    // Built by hand because btnLoginClick takes a tag argument and does not fit the void() slot
    // type that addAction accepts.
    QAction* signIn = file->addAction(m_texts(QStringLiteral("s_signin")));
    connect(signIn, &QAction::triggered, this, [this] { btnLoginClick(TfrmLog::FromButton); });
    m_actions.insert(QStringLiteral("s_signin"), signIn);
    addAction(file, "s_signout", &TfrmMain::N11Click);
    file->addSeparator();
    QMenu* myStatus = buildStatusMenu(this);
    file->addMenu(myStatus);
    // Submenus are registered through their menuAction, so disabling the key greys out the whole
    // submenu.
    m_actions.insert(QStringLiteral("s_mystatus"), myStatus->menuAction());
    addAction(file, "s_chgpass", &TfrmMain::NpasswdClick);
    addAction(file, "s_mydetails", &TfrmMain::NDetailClick);
    file->addSeparator();
    // Close only hides the window (N32Click); the program keeps running in the tray.
    addAction(file, "s_close", &TfrmMain::N32Click);
    QMenu* action = menuBar()->addMenu(m_texts(QStringLiteral("s_action")));
    addAction(action, "s_addcontact", &TfrmMain::N15Click);
    QMenu* sortBy = action->addMenu(m_texts(QStringLiteral("s_sortby")));
    // A QActionGroup is exclusive by default, so checking one sort entry unchecks the other.
    auto* sortChoice = new QActionGroup(sortBy);
    for (QAction* entry : {addAction(sortBy, "s_sortgroup", &TfrmMain::nSortGroupClick),
                           addAction(sortBy, "s_sortonline", &TfrmMain::nSortOnlineClick)}) {
        entry->setCheckable(true);
        sortChoice->addAction(entry);
    }
    m_actions.insert(QStringLiteral("s_sortby"), sortBy->menuAction());
    action->addSeparator();
    addAction(action, "s_sendmsg", &TfrmMain::sendMessageClick);
    addAction(action, "s_broadcast", &TfrmMain::broadcastClick);
    QMenu* tools = menuBar()->addMenu(m_texts(QStringLiteral("s_tools")));
    addAction(tools, "s_history", &TfrmMain::historyClick);
    addAction(tools, "s_options", &TfrmMain::optionsClick);
    // Added without a slot, so it shows the placeholder notice.
    addAction(tools, "s_wizard");
    QMenu* help = menuBar()->addMenu(m_texts(QStringLiteral("s_help")));
    addAction(help, "s_about", &TfrmMain::About2Click);

    // The tray's exit callback runs N30Click, which sets m_exiting so closeEvent lets the window
    // close.
    m_tray = new TrayIcon(this, m_texts(QStringLiteral("s_apptitle")), m_texts(QStringLiteral("s_showhide")),
                          m_texts(QStringLiteral("s_exit")), [this] { N30Click(); });
    m_tray->addSubmenu(buildStatusMenu(this));
    connect(m_tray, &TrayIcon::doubleClicked, this, &TfrmMain::trayDoubleClick);
}

// Reads the last user id from the general settings, then that user's on-top, auto-login and
// remember-password flags. Missing flags default to "0". The automatic sign-in happens only when
// both auto-login and remember-password read "1".
void TfrmMain::FormCreate() {
    LocalStore& store = m_dm.store();
    const QString lastUser = store.ReadSetting(QString(), QString::fromLatin1(setting::kUserId), QString());
    const bool onTop = store.ReadSetting(lastUser, QString::fromLatin1(setting::kTopWin), "0") == "1";
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    // Puts the data module into the signed-out state before any automatic sign-in.
    m_dm.SetSignedIn(false);
    if (store.ReadSetting(lastUser, QString::fromLatin1(setting::kAutoLog), "0") == "1" &&
        store.ReadSetting(lastUser, QString::fromLatin1(setting::kRemPasswd), "0") == "1") {
        btnLoginClick(TfrmLog::FromStart);
    }
}

bool TfrmMain::showsSignInPage() const { return m_pages->currentIndex() == 0; }

// Ends any current session first: closes all conversations and the connection and stops tmLog,
// then shows page 0 and runs the modal dialog. On cancel the button is restored. On accept the
// credentials go into m_dm and signIn starts; the outcome arrives later through the TdmMain
// signals.
void TfrmMain::btnLoginClick(TfrmLog::Tag tag) {
    m_conversations->closeAll();
    m_dm.closeConnection();
    m_dm.tmLog().stop();
    m_pages->setCurrentIndex(0);
    // Kept disabled while the dialog is open or a sign-in is pending; cancel, refusal, kick-out
    // and a successful sign-in re-enable it.
    m_login->setEnabled(false);
    TfrmLog dialog(this, m_dm.store(), m_prompter, tag);
    if (dialog.exec() != QDialog::Accepted) {
        m_login->setText(m_texts(QStringLiteral("s_log")));
        m_login->setEnabled(true);
        return;
    }
    m_login->setText(m_texts(QStringLiteral("s_signing")));
    m_dm.UserID = dialog.userId();
    m_dm.PassWord = dialog.password();
    // Tells onSignedInChanged that this sign-in came from the dialog, so the minimize-on-run
    // setting may hide the window.
    m_fromDialog = true;
    m_dm.signIn(dialog.connection());
}

// After the error the dialog reopens at once with the AfterFailure tag, so the user can correct
// the settings.
void TfrmMain::onConnectFailed(const QString& reason) {
    m_prompter.error(this, m_texts(QStringLiteral("s_cntfail")) + QStringLiteral("\r\n\r\n") +
                               m_texts(QStringLiteral("s_chkset")) + QStringLiteral("\n\n") + reason);
    btnLoginClick(TfrmLog::AfterFailure);
}

// A refused login shows the error but does not reopen the dialog; the button becomes usable again
// instead.
void TfrmMain::onLoginRefused() {
    m_prompter.error(this, m_texts(QStringLiteral("s_invalid")));
    m_login->setText(m_texts(QStringLiteral("s_log")));
    m_login->setEnabled(true);
}

void TfrmMain::onSignedInChanged(bool signedIn) {
    // Every key in kSignedInOnly is registered in buildMenus, so action() finds an entry for each
    // one.
    for (const char* key : kSignedInOnly) action(key)->setEnabled(signedIn);
    action("s_signin")->setEnabled(!signedIn);
    if (!signedIn) {
        // Everybody shows Offline while this client is signed out.
        m_directory.applyOnlineList(std::string());
        m_trees->refreshAll();
        m_conversations->refreshMembers();
    }
    showOwnStatus();
    if (signedIn) {
        // Defaults to "1", sorting by department; calling the slot also checks the matching entry
        // and writes the setting back.
        const bool byDepartment =
            m_dm.store().ReadSetting(m_dm.UserID, QString::fromLatin1(setting::kSortGroup), "1") == "1";
        byDepartment ? nSortGroupClick() : nSortOnlineClick();
        m_pages->setCurrentIndex(1);
        m_login->setText(m_texts(QStringLiteral("s_log")));
        m_login->setEnabled(true);
        const QString lastUser = m_dm.store().ReadSetting(QString(), QString::fromLatin1(setting::kUserId), QString());
        // std::exchange reads and clears m_fromDialog, so the window is hidden at most once per
        // dialog sign-in. kMinRun is read for the last stored user id rather than m_dm.UserID.
        if (std::exchange(m_fromDialog, false) &&
            m_dm.store().ReadSetting(lastUser, QString::fromLatin1(setting::kMinRun), "0") == "1") {
            hide();
        }
    } else if (!m_dm.tmLog().isActive()) {
        m_pages->setCurrentIndex(0);
    }
}

// A non-empty directory text rebuilds the directory and trees; the online text is applied in every
// case, so an answer with an empty directory text only refreshes presence.
void TfrmMain::onSignInAnswer(const std::string& directoryText, const std::string& onlineText) {
    if (!directoryText.empty()) {
        m_directory.build(directoryText);
        // When the typed id is found, the id and name are replaced by the directory's values, so
        // later lookups and comparisons use that form.
        if (const TUser* own = m_directory.find(m_dm.UserID)) {
            m_dm.UserID = own->UserLog;  // the id as the server stores it
            m_dm.UserName = own->DisplayName;
        }
        LocalStore& store = m_dm.store();
        // The trees get all "always" contacts and at most 20 "recent" ones.
        m_trees->BuildContactTrees(m_dm.UserID, store.contacts(m_dm.UserID, QStringLiteral("always")),
                                   store.contacts(m_dm.UserID, QStringLiteral("recent"), kRecentContacts));
    }
    m_directory.applyOnlineList(onlineText);
    m_trees->refreshAll();
    m_conversations->refreshMembers();
    // The trees are expanded again after every answer.
    for (QTreeWidget* tree : {m_tvAll, m_tvActive, m_tvMyGroup}) tree->expandAll();
}

// Decodes each record into the struct that matches its command. Chat payload strings are passed to
// Conversations as they are. Unlisted commands are ignored here.
void TfrmMain::onMessage(const ServerMessage& message) {
    switch (message.command) {
        case Command::Status: {
            StatusRec status;
            decode(message.record, status);
            return onStatus(status.userId, status.status);
        }
        case Command::ChgPass: {
            ChgPassRec change;
            decode(message.record, change);
            // Exact, case-sensitive comparison; a change addressed to another id is dropped
            // without notice. onStatus compares ids without case.
            if (QString::fromStdString(change.userId) != m_dm.UserID) return;
            m_prompter.information(this, m_texts(QStringLiteral("s_chgpasswd")));
            m_dm.PassWord = QString::fromStdString(change.newPassword);
            return;
        }
        case Command::ChgInfo: {
            ChgInfoRec change;
            decode(message.record, change);
            if (QString::fromStdString(change.userId) != m_dm.UserID) return;
            m_prompter.information(this, m_texts(QStringLiteral("s_ChgDetails")));
            return UpdateMyDetails(change);
        }
        case Command::Chat: {
            ChatMsg chat;
            decode(message.record, chat);
            return m_conversations->DeliverChat(chat, QString::fromStdString(message.payload1));
        }
        case Command::MultChat: {
            MultChatMsg chat;
            decode(message.record, chat);
            return m_conversations->DeliverMultChat(chat, QString::fromStdString(message.payload1),
                                                    QString::fromStdString(message.payload2));
        }
        default:
            return;  // files and calls come with their windows
    }
}

// Applies only when the found entry's UserLog equals the record's id character for character.
void TfrmMain::UpdateMyDetails(const ChgInfoRec& details) {
    TUser* own = m_directory.find(QString::fromStdString(details.userId));
    if (!own || own->UserLog != QString::fromStdString(details.userId)) return;
    const auto text = [](const std::string& value) { return QString::fromStdString(value); };
    own->FirstName = text(details.firstName);
    own->LastName = text(details.lastName);
    m_dm.UserName = text(details.userId);  // the window speaks English: the id is the name
    own->Gender = text(details.gender);
    own->JobTitle = text(details.jobTitle);
    own->EMail = text(details.email);
    own->Address = text(details.address);
    own->PostCode = text(details.postCode);
    own->HandSet = text(details.handSet);
    own->Phone = text(details.phone);
    own->State = text(details.state);
    own->City = text(details.city);
    // An empty birthday keeps the stored one; all other fields are overwritten even with empty
    // strings.
    if (!details.birthday.empty()) own->BirthDay = text(details.birthday);
    own->Remark = text(details.remark);
    own->Fax = text(details.fax);
    // Setting the current status again refreshes the status button with the new details;
    // SetMyStatus returns early while signed out.
    SetMyStatus(m_dm.MyStatus);
}

// Offers the select-users dialog, passing the existing "always" contacts along, and saves each
// checked id to the store and to the tree so the two stay in step.
void TfrmMain::N15Click() {
    if (!m_dm.SignedIn) return;
    LocalStore& store = m_dm.store();
    const QStringList already = store.contacts(m_dm.UserID, QStringLiteral("always"));
    TfrmSelUser dialog(this, m_directory, m_dm.UserID, already);
    if (dialog.exec() != QDialog::Accepted) return;
    for (const QString& id : dialog.checkedUsers()) {
        store.addContact(m_dm.UserID, QStringLiteral("always"), id);
        m_trees->addMyContact(id);
    }
}

// The list is chosen by the node's parent: under the my-contacts node it is "always", otherwise
// "recent". tvMouseMenu offers this entry only under those two nodes.
void TfrmMain::nDelClick(QTreeWidgetItem* node) {
    const QString id = node->data(0, ContactTrees::kUserIdRole).toString();
    const bool always = node->parent() == m_trees->myContactNode();
    m_dm.store().removeContact(m_dm.UserID, always ? QStringLiteral("always") : QStringLiteral("recent"), id);
    always ? m_trees->removeMyContact(id) : m_trees->removeRecentContact(id);
}

// Top-level nodes get the department entries; user nodes get chat, history and details, plus
// delete under the my-contacts and recent nodes.
void TfrmMain::tvMouseMenu(QTreeWidget* tree, const QPoint& at) {
    QTreeWidgetItem* node = tree->itemAt(at);
    if (!node) return;
    // Selects the clicked node so the user sees which node the menu acts on.
    tree->setCurrentItem(node);
    QMenu menu(this);
    if (!node->parent()) {
        addDepartmentEntries(menu, node);
        // The request position is in viewport coordinates, so it is mapped from the viewport to
        // place the menu under the cursor.
        menu.exec(tree->viewport()->mapToGlobal(at));
        return;
    }
    const QString id = node->data(0, ContactTrees::kUserIdRole).toString();
    menu.addAction(m_texts(QStringLiteral("s_sendmsg")), this, [this, id] { m_conversations->OpenChat(id); });
    menu.addAction(m_texts(QStringLiteral("s_userhistory")), this, [this, id] { m_conversations->showHistory(id); });
    menu.addAction(m_texts(QStringLiteral("s_userdetails")), this, [this, id] { showUserDetails(id); });
    if (node->parent() == m_trees->myContactNode() || node->parent() == m_trees->recentNode()) {
        menu.addAction(m_texts(QStringLiteral("s_delcontact")), this, [this, node] { nDelClick(node); });
    }
    menu.exec(tree->viewport()->mapToGlobal(at));
}

void TfrmMain::showUserDetails(const QString& userId) {
    TfrmUser(this, m_dm, m_prompter, TfrmUser::Mode::OtherDetails, m_directory.find(userId)).exec();
}

// A department's entries act on the users under it.
void TfrmMain::addDepartmentEntries(QMenu& menu, QTreeWidgetItem* group) {
    QStringList ids;
    for (int i = 0; i < group->childCount(); ++i) ids << group->child(i)->data(0, ContactTrees::kUserIdRole).toString();
    ids.removeAll(QString());
    menu.addAction(m_texts(QStringLiteral("s_sendmsg")), this, [this, ids] { m_conversations->openWithUsers(ids); });
    menu.addAction(m_texts(QStringLiteral("s_broadcast")), this, [this, ids] { m_conversations->openBroadcast(ids); });
}

// Cancelling returns an empty list, which the callers pass on unchanged.
QStringList TfrmMain::chooseUsers() {
    TfrmSelUser dialog(this, m_directory, m_dm.UserID, {});
    return dialog.exec() == QDialog::Accepted ? dialog.checkedUsers() : QStringList();
}

void TfrmMain::sendMessageClick() {
    if (m_dm.SignedIn) m_conversations->openWithUsers(chooseUsers());
}

void TfrmMain::broadcastClick() {
    if (!m_dm.SignedIn) return;
    // The right is checked before the dialog opens, so a user without it never picks recipients.
    if (!hasRight(m_dm.Rights, Right::Broadcast)) {
        m_prompter.information(this, m_texts(QStringLiteral("s_noright")));
        return;
    }
    m_conversations->openBroadcast(chooseUsers());
}

// std::nullopt asks for history not tied to one user.
void TfrmMain::historyClick() { m_conversations->showHistory(std::nullopt); }

// Does nothing while already blinking. Otherwise any hidden conversation window starts the blink
// and notify timers; for example, with three windows of which one is hidden, blinking starts on
// the next tick.
void TfrmMain::tmTrayTimer() {
    if (m_blinking) return;
    const auto windows = m_conversations->windows();
    const bool unread = std::any_of(windows.begin(), windows.end(), [](const TfrmChat* w) { return w->isHidden(); });
    if (!unread) return;
    m_blinking = true;
    m_blinkTimer->start();
    m_notifyTimer->start();
}

// While the tray blinks, a double click opens the first unread conversation; otherwise the window.
void TfrmMain::trayDoubleClick() {
    if (!m_blinking) {
        showNormal();
        activateWindow();
        return;
    }
    for (TfrmChat* window : m_conversations->windows()) {
        if (window->isHidden()) {
            window->show();
            window->raise();
            window->activateWindow();
            break;
        }
    }
    m_blinking = false;
    m_blinkTimer->stop();
    showOwnStatus();
}

// Example: with LEAVEMIN 5 and 5 min 40 s idle, duration_cast truncates to 5, so 5 >= 5 and an
// Online user becomes N/A with "Online" saved. Once idle time falls below 5, the saved status is
// restored and cleared. Busy or Away are never touched. A non-numeric LEAVEMIN converts to 0, so
// any idle time counts.
void TfrmMain::tmNATimer() {
    if (!m_dm.SignedIn) return;
    LocalStore& store = m_dm.store();
    // kChgStatus defaults to "1", so the automatic N/A is on unless the user turned it off.
    if (store.ReadSetting(m_dm.UserID, QString::fromLatin1(setting::kChgStatus), "1") != "1") return;
    const int limit = store.ReadSetting(m_dm.UserID, QString::fromLatin1(setting::kLeaveMin), "5").toInt();
    const auto idleMinutes = std::chrono::duration_cast<std::chrono::minutes>(m_idleTime()).count();
    if (idleMinutes >= limit && m_dm.MyStatus == kStatusOnline) {
        m_savedStatus = std::string(kStatusOnline);
        SetMyStatus(std::string(kStatusNA));
    } else if (idleMinutes < limit && !m_savedStatus.empty()) {
        SetMyStatus(std::exchange(m_savedStatus, {}));
    }
}

void TfrmMain::NpasswdClick() {
    if (m_dm.SignedIn) TfrmUser(this, m_dm, m_prompter, TfrmUser::Mode::Password).exec();
}

void TfrmMain::NDetailClick() {
    if (!m_dm.SignedIn) return;
    if (!hasRight(m_dm.Rights, Right::OwnDetails)) {
        m_prompter.information(this, m_texts(QStringLiteral("s_noright")));
        return;
    }
    TfrmUser(this, m_dm, m_prompter, TfrmUser::Mode::OwnDetails, m_directory.find(m_dm.UserID)).exec();
}

// SetUserStatus yields the previous status; when it yields nothing the method stops before any
// notice or tree update. For another user, presenceNotice compares the old and new status, and a
// sign-in or sign-out notice is shown only when the matching setting, default "1", is on. The own
// id, matched without case, just refreshes the status button.
void TfrmMain::onStatus(const std::string& userId, const std::string& status) {
    const QString id = QString::fromStdString(userId);
    const auto before = m_directory.SetUserStatus(id, status);
    if (!before) return;
    if (id.compare(m_dm.UserID, Qt::CaseInsensitive) != 0) {
        const PresenceNotice notice = presenceNotice(*before, status);
        // The setting is chosen even when the notice is None; the check below skips that case.
        const char* setting = notice == PresenceNotice::SignedIn ? setting::kNotiLogin : setting::kNotiLogout;
        if (notice != PresenceNotice::None &&
            m_dm.store().ReadSetting(m_dm.UserID, QString::fromLatin1(setting), "1") == "1") {
            const char* key = notice == PresenceNotice::SignedIn ? "s_signin_notice" : "s_signout_notice";
            // The balloon text is the user id followed by the translated suffix.
            m_tray->showMessage(QString(), id + m_texts(QString::fromLatin1(key)));
            m_sounds.PlaySound(notice == PresenceNotice::SignedIn ? QStringLiteral("Online.wav")
                                                                  : QStringLiteral("Offline.wav"));
            Q_EMIT presenceNoticed(id, notice);
        }
    } else {
        showOwnStatus();
    }
    // Dereferenced without a check; SetUserStatus having returned a previous status is taken to
    // mean the user exists.
    TUser& user = *m_directory.find(id);
    m_trees->SetUserStatus(user);
    m_conversations->SetUserStatus(user);
}

// Ignored while signed out; Invisible needs its right, and other words are sent through m_dm
// unchanged before the display refreshes.
void TfrmMain::SetMyStatus(const std::string& status) {
    if (!m_dm.SignedIn) return;
    if (status == kStatusInvisible && !hasRight(m_dm.Rights, Right::Invisible)) {
        m_prompter.information(this, m_texts(QStringLiteral("s_noright")));
        return;
    }
    m_dm.setMyStatus(status);
    showOwnStatus();
}

// The button reads name(status), for example "u42(Busy)", with Offline shown whenever signed out.
// The same picture goes to the tray, which is why trayDoubleClick calls this after blinking.
void TfrmMain::showOwnStatus() {
    const std::string shown = m_dm.SignedIn ? m_dm.MyStatus : std::string(kStatusOffline);
    m_btnState->setText(m_dm.UserName + '(' + QString::fromStdString(shown) + ')');
    const TUser* own = m_directory.find(m_dm.UserID);
    const QString gender = own ? own->Gender : QString();
    const QIcon picture(statusPicture(gender, shown, true));
    m_btnState->setIcon(picture);
    m_tray->setIcon(picture);
    // The status entries show the pictures of the own gender.
    for (QAction* entry : m_statusEntries) {
        entry->setIcon(QIcon(statusPicture(gender, entry->data().toString().toStdString(), true)));
    }
}

// Shows the department tree, checks its entry and saves "1" for this user; onSignedInChanged reads
// it at the next sign-in.
void TfrmMain::nSortGroupClick() {
    m_sortedTrees->setCurrentWidget(m_tvAll);
    action("s_sortgroup")->setChecked(true);
    m_dm.store().WriteSetting(m_dm.UserID, QString::fromLatin1(setting::kSortGroup), "1");
}

void TfrmMain::nSortOnlineClick() {
    m_sortedTrees->setCurrentWidget(m_tvActive);
    action("s_sortonline")->setChecked(true);
    // Saves "0", which onSignedInChanged reads as sort by online.
    m_dm.store().WriteSetting(m_dm.UserID, QString::fromLatin1(setting::kSortGroup), "0");
}

// Signs out, shows the sign-in page, then reopens the dialog with the FromSignOut tag.
void TfrmMain::N11Click() {
    m_dm.signOut();
    m_pages->setCurrentIndex(0);
    btnLoginClick(TfrmLog::FromSignOut);
}

void TfrmMain::N32Click() { hide(); }

// m_exiting has to be set before close(), or closeEvent would only hide the window.
void TfrmMain::N30Click() {
    m_exiting = true;
    close();
}

void TfrmMain::About2Click() { TfrmAbout(this).exec(); }

// Re-applies the on-top flag after the settings dialog is accepted. Changing window flags hides a
// top-level widget in Qt, so show() brings it back.
void TfrmMain::optionsClick() {
    TfrmSetting dialog(this, m_dm.store(), m_dm.UserID);
    if (dialog.exec() != QDialog::Accepted) return;
    const bool onTop = m_dm.store().ReadSetting(m_dm.UserID, QString::fromLatin1(setting::kTopWin), "0") == "1";
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    show();
}

// The client lives in the tray: closing hides the window; only the tray's Exit ends the program.
void TfrmMain::closeEvent(QCloseEvent* event) {
    if (!m_exiting) {
        event->ignore();
        hide();
        return;
    }
    // Signs out before accepting, then emits closed for whoever owns the window.
    m_dm.signOut();
    event->accept();
    Q_EMIT closed();
}

void TfrmMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Minimizing moves the window to the tray when one is available; without a tray it stays
    // minimized as usual.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && m_tray->available()) hide();
}

}  // namespace kro::client
