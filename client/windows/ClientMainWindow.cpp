/*
 * The messenger's main window shows a sign-in page at index 0 and a contact page at index 1 of a
 * stacked widget. Signals from ClientSession decide which page shows, fill the directory and
 * trees, and change presence. Chats, file offers and conversation windows go through Conversations
 * and TransferWindow. Timers drive the automatic N/A, the check for unread conversations and the
 * blinking tray icon. Closing the window only hides it, and the program ends through Exit alone.
 */
#include "client/windows/ClientMainWindow.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "client/core/ClientSession.h"
#include "client/core/LocalStore.h"
#include "client/platform/IdleTime.h"
#include "client/platform/SoundPlayer.h"
#include "client/windows/AboutDialog.h"
#include "client/windows/ContactTrees.h"
#include "client/windows/ConversationWindow.h"
#include "client/windows/Conversations.h"
#include "client/windows/OptionsDialog.h"
#include "client/windows/SelectUsersDialog.h"
#include "client/windows/StatusWords.h"
#include "client/windows/TransferWindow.h"
#include "client/windows/TuningWizard.h"
#include "client/windows/UserDetailsDialog.h"
#include "ui/BringWindowToFront.h"
#include "ui/TrayIcon.h"

namespace kro::client {
namespace {

// Sizes are in pixels. fittingSize shrinks the usual size to fit the screen, but never below
// kMinHeight.
constexpr int kMinWidth = 215;
constexpr int kMinHeight = 470;
constexpr int kUsualWidth = 260;
constexpr int kUsualHeight = 560;
// Height held back from the screen's free height so that the title bar stays on screen.
constexpr int kTitleBar = 40;
// How often the automatic N/A looks at the idle time.
constexpr int kIdleCheckMs = 10000;
// Each second the tray check looks for unread conversations. While the tray blinks, the icon
// toggles every half second and a reminder alerts and sounds every five seconds.
constexpr int kTrayCheckMs = 1000;
constexpr int kBlinkMs = 500;
constexpr int kNotifyMs = 5000;
// How long the tray balloon about being kicked out stays up.
constexpr auto kKickNoticeShownFor = std::chrono::seconds(30);
// How long a notice stays in the status bar when there is no tray.
constexpr int kStatusBarNoticeMs = 10000;

// Menu entries that only make sense while signed in.
constexpr const char* kSignedInOnly[] = {"s_signout",    "s_mystatus", "s_chgpass", "s_mydetails",
                                         "s_addcontact", "s_sortby",   "s_history", "s_options",
                                         "s_sendmsg",    "s_broadcast", "s_sendfileto"};

}  // namespace

ClientMainWindow::ClientMainWindow(ClientSession& session, Prompter& prompter, SoundPlayer& sounds)
    : m_session(session),
      m_prompter(prompter),
      m_sounds(sounds),
      m_texts(QStringLiteral(":/lang/ClientMainFrm.tsv")),
      m_pages(new QStackedWidget),
      m_login(new QPushButton(m_texts(QStringLiteral("s_log")))) {
    // In the body: the page sets members that are declared after m_contacts.
    m_contacts = buildContactPage();
    // Created after the contact page, so that m_trees already exists for the recentContactAdded
    // connection made below.
    m_conversations = new Conversations(m_session, m_directory, m_prompter, m_sounds, this);
    setWindowTitle(m_texts(QStringLiteral("s_caption")));
    setWindowIcon(QIcon(QStringLiteral(":/images/client.svg")));
    setMinimumSize(kMinWidth, kMinHeight);
    // The minimum is set first. fittingSize can return a height no smaller than that minimum, so
    // the window never starts below it.
    resize(fittingSize());

    auto* signInPage = new QWidget;
    auto* signInLayout = new QVBoxLayout(signInPage);
    auto* picture = new QLabel;
    picture->setPixmap(windowIcon().pixmap(96, 96));
    signInLayout->addStretch();
    signInLayout->addWidget(picture, 0, Qt::AlignHCenter);
    signInLayout->addWidget(m_login, 0, Qt::AlignHCenter);
    signInLayout->addStretch(2);
    connect(m_login, &QPushButton::clicked, this, [this] { openSignIn(SignInDialog::FromButton); });
    // The order of the pages matters: index 0 is the sign-in page and index 1 the contacts, and
    // showsSignInPage and every setCurrentIndex call rely on it.
    m_pages->addWidget(signInPage);
    m_pages->addWidget(m_contacts);
    setCentralWidget(m_pages);
    // buildMenus creates m_tray, which the blink timer, notify, hasTray and showOwnStatus all use,
    // so it runs before any of them can fire.
    buildMenus();

    connect(&m_session, &ClientSession::signedInChanged, this, &ClientMainWindow::onSignedInChanged);
    connect(&m_session, &ClientSession::connectFailed, this, &ClientMainWindow::onConnectFailed);
    connect(&m_session, &ClientSession::signInRefused, this, &ClientMainWindow::onSignInRefused);
    connect(&m_session, &ClientSession::directoryReceived, this, &ClientMainWindow::onDirectoryReceived);
    connect(&m_session, &ClientSession::presenceChanged, this, &ClientMainWindow::onPresenceChanged);
    connect(&m_session, &ClientSession::passwordConfirmed, this,
            [this] { m_prompter.information(this, m_texts(QStringLiteral("s_chgpasswd"))); });
    connect(&m_session, &ClientSession::changeUnanswered, this,
            [this] { m_prompter.error(this, m_texts(QStringLiteral("s_updatefail"))); });
    // The user is told, and the confirmed details are written into the own directory entry.
    connect(&m_session, &ClientSession::detailsConfirmed, this, [this](const Details& details) {
        m_prompter.information(this, m_texts(QStringLiteral("s_ChgDetails")));
        applyOwnDetails(details);
    });
    m_idle = new IdleTime(this);
    // checkIdleTime reads idle time only through this function.
    m_idleTime = [this] { return m_idle->idle(); };
    auto* naTimer = new QTimer(this);
    connect(naTimer, &QTimer::timeout, this, &ClientMainWindow::checkIdleTime);
    naTimer->start(kIdleCheckMs);
    auto* trayTimer = new QTimer(this);
    connect(trayTimer, &QTimer::timeout, this, &ClientMainWindow::checkUnreadConversations);
    trayTimer->start(kTrayCheckMs);
    m_blinkTimer = new QTimer(this);
    m_blinkTimer->setInterval(kBlinkMs);
    // Alternates between the program picture and an empty icon. After blinking ends, showOwnStatus
    // puts the status picture back.
    connect(m_blinkTimer, &QTimer::timeout, this, [this] {
        m_blinkPhase = !m_blinkPhase;
        m_tray->setIcon(m_blinkPhase ? QIcon(QStringLiteral(":/images/client.svg")) : QIcon());
    });
    m_notifyTimer = new QTimer(this);
    m_notifyTimer->setInterval(kNotifyMs);
    connect(m_notifyTimer, &QTimer::timeout, this, [this] {
        // trayDoubleClick ends blinking without stopping this timer, so on its next tick the timer
        // stops itself. Until then it alerts and plays a sound every five seconds.
        if (!m_blinking) return m_notifyTimer->stop();
        QApplication::alert(this);
        m_sounds.play(QStringLiteral("Sent.wav"));
    });
    // Incoming chats go straight to Conversations, which raises messageBalloon and
    // recentContactAdded back to this window.
    connect(&m_session, &ClientSession::chatReceived, m_conversations, &Conversations::deliverChat);
    connect(&m_session, &ClientSession::multChatReceived, m_conversations, &Conversations::deliverMultChat);
    connect(m_conversations, &Conversations::messageBalloon, this,
            [this](const QString& title, const QString& text) { notify(title, text); });
    connect(m_conversations, &Conversations::recentContactAdded, m_trees, &ContactTrees::addRecentContact);
    connect(m_conversations, &Conversations::userDetailsWanted, this, &ClientMainWindow::showUserDetails);
    connect(m_conversations, &Conversations::sendFileWanted, this, &ClientMainWindow::openSendWindow);
    connect(m_conversations, &Conversations::screenShotTaken, this, &ClientMainWindow::openScreenShotWindow);
    connect(&m_session, &ClientSession::fileOffered, this, &ClientMainWindow::openReceiveWindow);
    connect(&m_session, &ClientSession::kickedOut, this, &ClientMainWindow::onKickedOut);
}

// The usual size, within the screen's room at any scale (a title bar's height left over).
QSize ClientMainWindow::fittingSize() {
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    // Example: free height 728 gives min(260, width) by min(560, 688) = 560, so 260 by 560. Free
    // height 480 gives min(560, 440) = 440, raised to 470.
    return {std::min(kUsualWidth, room.width()), std::max(kMinHeight, std::min(kUsualHeight, room.height() - kTitleBar))};
}

QWidget* ClientMainWindow::buildContactPage() {
    // ContactTrees fills all three trees from m_directory, and this window keeps pointers to them
    // for menus and sorting.
    m_byDepartmentTree = new QTreeWidget;
    m_byPresenceTree = new QTreeWidget;
    m_myGroupsTree = new QTreeWidget;
    m_trees = new ContactTrees(m_directory, m_byDepartmentTree, m_byPresenceTree, m_myGroupsTree, this);
    for (QTreeWidget* tree : {m_byDepartmentTree, m_byPresenceTree, m_myGroupsTree}) {
        tree->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(tree, &QTreeWidget::customContextMenuRequested, this,
                [this, tree](const QPoint& at) { showTreeMenu(tree, at); });
        connect(tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* node) {
            // Group and department nodes carry no user id, so a double click on them opens
            // nothing.
            const QString id = node->data(0, ContactTrees::kUserIdRole).toString();
            if (!id.isEmpty()) m_conversations->openChat(id);
        });
    }
    // The department tree and the presence tree share the directory tab through this stack. The
    // sort entries switch between them.
    m_sortedTrees = new QStackedWidget;
    m_sortedTrees->addWidget(m_byDepartmentTree);
    m_sortedTrees->addWidget(m_byPresenceTree);
    m_tabs = new QTabWidget;
    m_tabs->setTabPosition(QTabWidget::West);
    m_tabs->addTab(m_myGroupsTree, m_texts(QStringLiteral("s_tabmygroup")));
    m_tabs->addTab(m_sortedTrees, m_texts(QStringLiteral("s_tabdirectory")));

    m_statusButton = new QToolButton;
    m_statusButton->setPopupMode(QToolButton::InstantPopup);
    m_statusButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_statusButton->setIconSize(QSize(32, 32));
    // buildStatusMenu is called three times (here, in the File menu and for the tray), so every
    // status choice appears three times.
    m_statusButton->setMenu(buildStatusMenu(m_statusButton));

    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(m_statusButton, 0, Qt::AlignLeft);
    layout->addWidget(m_tabs);
    return page;
}

// The five status words, as the status button, File > "My Status" and the tray offer them.
QMenu* ClientMainWindow::buildStatusMenu(QWidget* parent) {
    auto* menu = new QMenu(m_texts(QStringLiteral("s_mystatus")), parent);
    const std::pair<const char*, const char*> statuses[] = {{"s_stonline", "Online"},
                                                            {"s_stbusy", "Busy"},
                                                            {"s_staway", "Away"},
                                                            {"s_stna", "N/A"},
                                                            {"s_stinvisible", "Invisible"}};
    // Each entry keeps its status word as data, which showOwnStatus reads to choose the entry's
    // picture. All three calls append to m_statusEntries, which ends with 15 entries.
    for (const auto& [key, word] : statuses) {
        const std::string status = word;
        QAction* entry = menu->addAction(m_texts(QString::fromLatin1(key)), this,
                                         [this, status] { setOwnStatus(status); });
        entry->setData(QString::fromLatin1(word));
        m_statusEntries.push_back(entry);
    }
    return menu;
}

// Each entry is registered in m_actions under its translation key. action(key) later finds it
// there, as onSignedInChanged does for kSignedInOnly.
QAction* ClientMainWindow::addAction(QMenu* menu, const char* key, void (ClientMainWindow::*slot)()) {
    QAction* action = menu->addAction(m_texts(QString::fromLatin1(key)));
    if (slot) {
        connect(action, &QAction::triggered, this, slot);
    } else {
        // An entry whose feature is not built says so instead of doing nothing.
        connect(action, &QAction::triggered, this,
                [this] { m_prompter.information(this, m_texts(QStringLiteral("s_notyet"))); });
    }
    m_actions.insert(QString::fromLatin1(key), action);
    return action;
}

void ClientMainWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu(m_texts(QStringLiteral("s_file")));
    // Built by hand because openSignIn needs an argument, which addAction's parameterless slot
    // cannot carry.
    QAction* signIn = file->addAction(m_texts(QStringLiteral("s_signin")));
    connect(signIn, &QAction::triggered, this, [this] { openSignIn(SignInDialog::FromButton); });
    m_actions.insert(QStringLiteral("s_signin"), signIn);
    addAction(file, "s_signout", &ClientMainWindow::signOutTriggered);
    file->addSeparator();
    QMenu* myStatus = buildStatusMenu(this);
    file->addMenu(myStatus);
    // The submenu is registered so that it is enabled and disabled with the other signed-in-only
    // entries.
    m_actions.insert(QStringLiteral("s_mystatus"), myStatus->menuAction());
    addAction(file, "s_chgpass", &ClientMainWindow::changePasswordTriggered);
    addAction(file, "s_mydetails", &ClientMainWindow::myDetailsTriggered);
    file->addSeparator();
    addAction(file, "s_close", &ClientMainWindow::closeTriggered);
    addAction(file, "s_exit", &ClientMainWindow::exitTriggered);
    QMenu* action = menuBar()->addMenu(m_texts(QStringLiteral("s_action")));
    addAction(action, "s_addcontact", &ClientMainWindow::addContactTriggered);
    QMenu* sortBy = action->addMenu(m_texts(QStringLiteral("s_sortby")));
    // The action group makes the two sort choices exclusive, so checking one unchecks the other.
    auto* sortChoice = new QActionGroup(sortBy);
    for (QAction* entry : {addAction(sortBy, "s_sortgroup", &ClientMainWindow::sortByDepartmentTriggered),
                           addAction(sortBy, "s_sortonline", &ClientMainWindow::sortByPresenceTriggered)}) {
        entry->setCheckable(true);
        sortChoice->addAction(entry);
    }
    m_actions.insert(QStringLiteral("s_sortby"), sortBy->menuAction());
    action->addSeparator();
    addAction(action, "s_sendmsg", &ClientMainWindow::sendMessageTriggered);
    addAction(action, "s_broadcast", &ClientMainWindow::broadcastTriggered);
    addAction(action, "s_sendfileto", &ClientMainWindow::sendFileTriggered);
    addAction(action, "s_startvoice", &ClientMainWindow::voiceTriggered);
    addAction(action, "s_startvideo", &ClientMainWindow::videoTriggered);
    QMenu* tools = menuBar()->addMenu(m_texts(QStringLiteral("s_tools")));
    addAction(tools, "s_history", &ClientMainWindow::historyTriggered);
    addAction(tools, "s_options", &ClientMainWindow::optionsTriggered);
    addAction(tools, "s_wizard", &ClientMainWindow::wizardTriggered);
    QMenu* help = menuBar()->addMenu(m_texts(QStringLiteral("s_help")));
    addAction(help, "s_about", &ClientMainWindow::aboutTriggered);

    // Exit from the tray runs exitTriggered, which sets m_exiting, so the close really ends the
    // program instead of hiding the window.
    m_tray = new TrayIcon(this, m_texts(QStringLiteral("s_apptitle")), m_texts(QStringLiteral("s_showhide")),
                          m_texts(QStringLiteral("s_exit")), [this] { exitTriggered(); });
    m_tray->addSubmenu(buildStatusMenu(this));
    connect(m_tray, &TrayIcon::doubleClicked, this, &ClientMainWindow::trayDoubleClick);
}

void ClientMainWindow::startUp() {
    LocalStore& store = m_session.store();
    // Settings are looked up under the id of the last user who signed in.
    const QString lastUser = store.text(Setting::kUserId);
    const bool onTop = store.flag(Setting::kTopWin, lastUser);
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    // Starts in the signed-out state: the signed-in-only entries are disabled and the sign-in page
    // shows.
    onSignedInChanged(false);
    // Signs in on start only when both automatic sign-in and remembered password are set for that
    // user.
    if (store.flag(Setting::kAutoLog, lastUser) && store.flag(Setting::kRemPasswd, lastUser)) {
        openSignIn(SignInDialog::FromStart);
    }
}

bool ClientMainWindow::showsSignInPage() const {
    return m_pages->currentIndex() == 0;
}

void ClientMainWindow::openSignIn(SignInDialog::Tag tag) {
    // Every way into the dialog first ends what is running: conversations, transfers and the
    // session, and it switches to the sign-in page.
    m_conversations->closeAll();
    closeTransfers();
    m_session.signOut();
    showOwnStatus();
    m_pages->setCurrentIndex(0);
    // The sign-in button stays disabled while the dialog is open and after accepting. A cancel
    // re-enables it; otherwise onSignedInChanged or onSignInRefused does.
    m_login->setEnabled(false);
    SignInDialog dialog(this, m_session.store(), m_prompter, tag);
    dialog.checkPasswordsWith([this](const QString& password) { return m_session.passwordProblem(password); });
    if (dialog.exec() != QDialog::Accepted) {
        m_login->setText(m_texts(QStringLiteral("s_log")));
        m_login->setEnabled(true);
        return;
    }
    m_login->setText(m_texts(QStringLiteral("s_signing")));
    // Marks that the coming sign-in started from the dialog. onSignedInChanged consumes the mark
    // to decide whether to minimise.
    m_fromDialog = true;
    // The window does not wait here. onSignedInChanged, onConnectFailed and onSignInRefused handle
    // what the session reports.
    m_session.signIn(dialog.userId(), dialog.password(), dialog.connection());
}

void ClientMainWindow::onConnectFailed(const QString& reason) {
    m_prompter.error(this, m_texts(QStringLiteral("s_cntfail")) + QStringLiteral("\r\n\r\n") +
                               m_texts(QStringLiteral("s_chkset")) + QStringLiteral("\n\n") + reason);
    // After a failed connection the dialog opens again, tagged as following a failure.
    openSignIn(SignInDialog::AfterFailure);
}

void ClientMainWindow::onSignInRefused() {
    // A refused sign-in does not reopen the dialog. Only the button is reset for another try.
    m_prompter.error(this, m_texts(QStringLiteral("s_invalid")));
    m_login->setText(m_texts(QStringLiteral("s_log")));
    m_login->setEnabled(true);
}

void ClientMainWindow::onSignedInChanged(bool signedIn) {
    // action(key) looks each key up in m_actions, so every key in kSignedInOnly must be registered
    // by buildMenus.
    for (const char* key : kSignedInOnly) action(key)->setEnabled(signedIn);
    action("s_signin")->setEnabled(!signedIn);
    showTabPictures(signedIn);
    m_trees->showGroupPictures(signedIn);
    if (!signedIn) {
        // Everybody shows Offline while this client is signed out.
        m_directory.applyOnlineList(std::string());
        m_trees->refreshAll();
        m_conversations->refreshMembers();
    }
    showOwnStatus();
    if (signedIn) {
        // The sort choice is restored per user. Both sort functions write the flag back, so the
        // last choice is kept.
        const bool byDepartment = m_session.store().flag(Setting::kSortGroup, m_session.userId());
        byDepartment ? sortByDepartmentTriggered() : sortByPresenceTriggered();
        m_pages->setCurrentIndex(1);
        m_login->setText(m_texts(QStringLiteral("s_log")));
        m_login->setEnabled(true);
        const QString lastUser = m_session.store().text(Setting::kUserId);
        // std::exchange clears the mark on each sign-in, so only a sign-in from the dialog can
        // minimise the window. A later sign-in by the session itself never does.
        if (std::exchange(m_fromDialog, false) && m_session.store().flag(Setting::kMinRun, lastUser)) {
            putAway();
        }
    } else if (m_session.signingInAgain()) {
        // The contacts stay, shown Offline, while the session finds its way back.
        m_login->setText(m_texts(QStringLiteral("s_reconnecting")));
        // With no directory yet there are no contacts to keep on screen, so the sign-in page
        // shows.
        if (m_directory.users().empty()) m_pages->setCurrentIndex(0);
    } else {
        m_pages->setCurrentIndex(0);
    }
}

void ClientMainWindow::onKickedOut(const QString& reason) {
    m_login->setText(m_texts(QStringLiteral("s_log")));
    m_login->setEnabled(true);
    m_pages->setCurrentIndex(0);
    // With a tray, a warning balloon shows for 30 seconds; without one, a message box.
    if (hasTray()) {
        m_tray->showMessage(m_texts(QStringLiteral("s_disconnect")), reason, QSystemTrayIcon::Warning,
                            kKickNoticeShownFor);
    } else {
        m_prompter.information(this, reason);
    }
}

// A balloon where there is a tray; elsewhere a notice of the desktop, the window's status line
// and a call for attention.
void ClientMainWindow::notify(const QString& title, const QString& text) {
    // The balloon is always requested. The status-bar notice and the alert follow only when there
    // is no tray.
    m_tray->showMessage(title, text);
    if (hasTray()) return;
    // A title that does not end in a colon gets one, so that it reads apart from the text.
    const QString separator = title.endsWith(QLatin1Char(':')) ? QStringLiteral(" ") : QStringLiteral(": ");
    // An empty title, as onPresenceChanged passes, shows the text alone.
    statusBar()->showMessage(title.isEmpty() ? text : title + separator + text, kStatusBarNoticeMs);
    QApplication::alert(this);
}

bool ClientMainWindow::hasTray() const {
    return m_tray->available();
}

// Into the tray while there is one; otherwise minimised, so that the window stays reachable.
void ClientMainWindow::putAway() {
    if (hasTray()) {
        hide();
    } else {
        showMinimized();
    }
}

void ClientMainWindow::showTabPictures(bool signedIn) {
    const QIcon offline(QStringLiteral(":/images/tabOffline.svg"));
    // While signed out, both tabs show the same offline picture.
    m_tabs->setTabIcon(0, signedIn ? QIcon(QStringLiteral(":/images/tabGroups.svg")) : offline);
    m_tabs->setTabIcon(1, signedIn ? QIcon(QStringLiteral(":/images/tabDirectory.svg")) : offline);
}

void ClientMainWindow::onDirectoryReceived(const std::string& directoryText, const std::string& onlineText) {
    // An empty directory text only refreshes presence. The trees are rebuilt only when a directory
    // arrives.
    if (!directoryText.empty()) {
        m_directory.build(directoryText);
        if (const DirectoryUser* own = m_directory.find(m_session.userId())) {
            m_session.adoptOwnIdentity(own->userLog, own->displayName);  // the id as the server stores it
        }
        LocalStore& store = m_session.store();
        // The trees are built from the directory, the user's stored "always" contacts and their
        // recent contacts.
        m_trees->buildTrees(m_session.userId(), store.contacts(m_session.userId(), QStringLiteral("always")),
                            store.recentContacts(m_session.userId()));
    }
    // Presence is applied on every call, after any rebuild, so that new trees show current
    // statuses.
    m_directory.applyOnlineList(onlineText);
    m_trees->refreshAll();
    m_trees->showGroupPictures(m_session.signedIn());
    m_conversations->refreshMembers();
    for (QTreeWidget* tree : {m_byDepartmentTree, m_byPresenceTree, m_myGroupsTree}) tree->expandAll();
}

void ClientMainWindow::applyOwnDetails(const Details& details) {
    DirectoryUser* own = m_directory.find(m_session.userId());
    if (!own) return;
    // The old birthday is kept when the confirmed details leave it empty.
    const QString birthday = own->details.birthday;
    own->details = details;
    if (details.birthday.isEmpty()) own->details.birthday = birthday;
    m_session.adoptOwnIdentity(m_session.userId(),
                               m_session.userId());  // the window speaks English: the id is the name
    // Re-applying the current status repaints the own button and the status pictures, which depend
    // on the gender just stored.
    setOwnStatus(m_session.ownStatus());
}

void ClientMainWindow::addContactTriggered() {
    if (!m_session.signedIn()) return;
    LocalStore& store = m_session.store();
    // The dialog receives the stored contacts. Each newly checked user is stored under "always"
    // and added to the tree.
    const QStringList already = store.contacts(m_session.userId(), QStringLiteral("always"));
    SelectUsersDialog dialog(this, m_directory, m_session.userId(), already);
    if (dialog.exec() != QDialog::Accepted) return;
    for (const QString& id : dialog.checkedUsers()) {
        store.addContact(m_session.userId(), QStringLiteral("always"), id);
        m_trees->addMyContact(id);
    }
}

void ClientMainWindow::deleteContact(QTreeWidgetItem* node) {
    const QString id = node->data(0, ContactTrees::kUserIdRole).toString();
    // The list is chosen by the parent node: under My contacts it is "always", anywhere else
    // "recent". The menu offers deletion only under those two nodes.
    const bool always = node->parent() == m_trees->myContactNode();
    m_session.store().removeContact(m_session.userId(),
                                    always ? QStringLiteral("always") : QStringLiteral("recent"), id);
    always ? m_trees->removeMyContact(id) : m_trees->removeRecentContact(id);
}

void ClientMainWindow::showTreeMenu(QTreeWidget* tree, const QPoint& at) {
    // A right click on empty space shows no menu.
    QTreeWidgetItem* node = tree->itemAt(at);
    if (!node) return;
    tree->setCurrentItem(node);
    QMenu menu(this);
    // Top-level nodes are departments or groups, and their entries act on all the users beneath
    // them.
    if (!node->parent()) {
        addDepartmentEntries(menu, node);
        menu.exec(tree->viewport()->mapToGlobal(at));
        return;
    }
    const QString id = node->data(0, ContactTrees::kUserIdRole).toString();
    menu.addAction(m_texts(QStringLiteral("s_sendmsg")), this, [this, id] { m_conversations->openChat(id); });
    menu.addAction(m_texts(QStringLiteral("s_sendfileto")), this, [this, id] {
        if (maySendFiles()) openSendWindow({id});
    });
    menu.addAction(m_texts(QStringLiteral("s_startvoice")), this, [this, id] { m_conversations->startCallWith(id, CallMedia::Voice); });
    menu.addAction(m_texts(QStringLiteral("s_startvideo")), this,
                   [this, id] { m_conversations->startCallWith(id, CallMedia::Video); });
    menu.addAction(m_texts(QStringLiteral("s_userhistory")), this,
                   [this, id] { m_conversations->showHistory(id); });
    menu.addAction(m_texts(QStringLiteral("s_userdetails")), this, [this, id] { showUserDetails(id); });
    // Deletion is offered only under the two nodes that deleteContact maps to a stored list.
    if (node->parent() == m_trees->myContactNode() || node->parent() == m_trees->recentNode()) {
        menu.addAction(m_texts(QStringLiteral("s_delcontact")), this, [this, node] { deleteContact(node); });
    }
    menu.exec(tree->viewport()->mapToGlobal(at));
}

void ClientMainWindow::showUserDetails(const QString& userId) {
    // The directory entry is passed as found, and it is null when the id is not in the directory.
    UserDetailsDialog(this, m_session, m_prompter, UserDetailsDialog::Mode::OtherDetails,
                      m_directory.find(userId))
        .exec();
}

// A department's entries act on the users under it.
void ClientMainWindow::addDepartmentEntries(QMenu& menu, QTreeWidgetItem* group) {
    menu.addAction(m_texts(QStringLiteral("s_sendmsg")), this,
                   [this, ids = usersUnder(group)] { m_conversations->openWithUsers(ids); });
    menu.addAction(m_texts(QStringLiteral("s_broadcast")), this,
                   [this, group] { departmentBroadcastTriggered(group); });
    menu.addAction(m_texts(QStringLiteral("s_sendfileto")), this,
                   [this, ids = usersUnder(group)] { openSendWindow(ids); });
}

QStringList ClientMainWindow::usersUnder(QTreeWidgetItem* group) {
    QStringList ids;
    for (int i = 0; i < group->childCount(); ++i) ids << group->child(i)->data(0, ContactTrees::kUserIdRole).toString();
    // Children without an id give empty strings, which are dropped. For example, three children
    // with one header give two ids.
    ids.removeAll(QString());
    return ids;
}

void ClientMainWindow::departmentBroadcastTriggered(QTreeWidgetItem* group) {
    if (mayBroadcast()) m_conversations->openBroadcast(usersUnder(group));
}

QStringList ClientMainWindow::chooseUsers() {
    SelectUsersDialog dialog(this, m_directory, m_session.userId(), {});
    // A cancelled dialog yields an empty list.
    return dialog.exec() == QDialog::Accepted ? dialog.checkedUsers() : QStringList();
}

void ClientMainWindow::sendMessageTriggered() {
    if (m_session.signedIn()) m_conversations->openWithUsers(chooseUsers());
}

void ClientMainWindow::broadcastTriggered() {
    if (m_session.signedIn() && mayBroadcast()) m_conversations->openBroadcast(chooseUsers());
}

// Returns whether the user may broadcast. When they may not, they are told, and the caller just
// stops.
bool ClientMainWindow::mayBroadcast() {
    if (m_session.hasRight(Right::Broadcast)) return true;
    m_prompter.information(this, m_texts(QStringLiteral("s_noright")));
    return false;
}

void ClientMainWindow::sendFileTriggered() {
    if (!m_session.signedIn() || !maySendFiles()) return;
    const QStringList ids = chooseUsers();
    if (!ids.isEmpty()) openSendWindow(ids);
}

void ClientMainWindow::voiceTriggered() { callChosenUser(CallMedia::Voice); }

void ClientMainWindow::videoTriggered() { callChosenUser(CallMedia::Video); }

// A voice or video conversation is with one user.
void ClientMainWindow::callChosenUser(CallMedia media) {
    if (!m_session.signedIn()) return;
    const QStringList ids = chooseUsers();
    // Choosing more than one user only shows the hint. Choosing none does nothing.
    if (ids.size() > 1) m_prompter.information(this, m_texts(QStringLiteral("s_one")));
    if (ids.size() == 1) m_conversations->startCallWith(ids.first(), media);
}

bool ClientMainWindow::maySendFiles() {
    if (m_session.hasRight(Right::SendFile)) return true;
    m_prompter.information(this, m_texts(QStringLiteral("s_noright")));
    return false;
}

QStringList ClientMainWindow::displayNames(const QStringList& ids) {
    QStringList names;
    for (const QString& id : ids) {
        const DirectoryUser* user = m_directory.find(id);
        // An unknown id gets an empty name, so that names stay aligned index by index with ids.
        names << (user ? user->displayName : QString());
    }
    return names;
}

TransferWindow* ClientMainWindow::openSendWindow(const QStringList& ids) {
    auto* window = TransferWindow::sending(m_session, m_prompter, ids, displayNames(ids), this);
    // m_transfers holds guarded pointers, so a window deleted elsewhere turns null and
    // transferWindows skips it.
    m_transfers.emplace_back(window);
    return window;
}

TransferWindow* ClientMainWindow::openScreenShotWindow(const QStringList& ids, const QString& jpegPath,
                                                       const QString& offeredName) {
    auto* window =
        TransferWindow::sendingScreenShot(m_session, m_prompter, ids, displayNames(ids), jpegPath, offeredName, this);
    m_transfers.emplace_back(window);
    return window;
}

TransferWindow* ClientMainWindow::openReceiveWindow(const FileOffer& offer) {
    auto* window = TransferWindow::receiving(m_session, m_prompter, offer, this);
    m_transfers.emplace_back(window);
    return window;
}

std::vector<TransferWindow*> ClientMainWindow::transferWindows() const {
    std::vector<TransferWindow*> open;
    for (const QPointer<TransferWindow>& window : m_transfers) {
        if (window) open.push_back(window);
    }
    return open;
}

// Signing in anew ends every transfer: each window stops its transfer as it goes.
void ClientMainWindow::closeTransfers() {
    // The deletion runs over a snapshot of the live windows; the emptied guards are cleared
    // afterwards.
    for (TransferWindow* window : transferWindows()) delete window;
    m_transfers.clear();
}

void ClientMainWindow::historyTriggered() {
    m_conversations->showHistory(std::nullopt);
}

void ClientMainWindow::bringToFront() {
    bringWindowToFront(this);
}

void ClientMainWindow::checkUnreadConversations() {
    // Nothing to check while already blinking; trayDoubleClick ends the blinking.
    if (m_blinking) return;
    const auto windows = m_conversations->windows();
    if (!hasTray()) {
        // Nothing to blink: an unread conversation waits minimised where the user can reach it.
        for (ConversationWindow* window : windows) {
            if (!window->isHidden()) continue;
            window->showMinimized();
            QApplication::alert(window);
        }
        return;
    }
    // A hidden conversation window counts as unread.
    const bool unread = std::any_of(windows.begin(), windows.end(),
                                    [](const ConversationWindow* w) { return w->isHidden(); });
    if (!unread) return;
    m_blinking = true;
    m_blinkTimer->start();
    m_notifyTimer->start();
}

// While the tray blinks, a double click opens the first unread conversation; otherwise the window.
void ClientMainWindow::trayDoubleClick() {
    if (!m_blinking) {
        showNormal();
        activateWindow();
        return;
    }
    for (ConversationWindow* window : m_conversations->windows()) {
        if (window->isHidden()) {
            window->show();
            window->raise();
            window->activateWindow();
            break;
        }
    }
    // m_notifyTimer is left running, and its next tick stops it because m_blinking is now false.
    m_blinking = false;
    m_blinkTimer->stop();
    // Puts the status picture back on the tray, which blinking may have left empty.
    showOwnStatus();
}

void ClientMainWindow::checkIdleTime() {
    if (!m_session.signedIn()) return;
    LocalStore& store = m_session.store();
    // The automatic N/A works only when the user has switched it on.
    if (!store.flag(Setting::kChgStatus, m_session.userId())) return;
    const int limit = store.number(Setting::kLeaveMin, m_session.userId());
    const auto idleMinutes = std::chrono::duration_cast<std::chrono::minutes>(m_idleTime()).count();
    // Example with a limit of 10: after 12 idle minutes while Online, Online is saved and N/A is
    // set. Once idle time drops below 10, Online is restored and the saved value is cleared. Busy
    // or Away is never changed.
    if (idleMinutes >= limit && m_session.ownStatus() == kStatusOnline) {
        m_savedStatus = std::string(kStatusOnline);
        setOwnStatus(std::string(kStatusNA));
    } else if (idleMinutes < limit && !m_savedStatus.empty()) {
        setOwnStatus(std::exchange(m_savedStatus, {}));
    }
}

void ClientMainWindow::changePasswordTriggered() {
    if (m_session.signedIn())
        UserDetailsDialog(this, m_session, m_prompter, UserDetailsDialog::Mode::Password).exec();
}

void ClientMainWindow::myDetailsTriggered() {
    if (!m_session.signedIn()) return;
    if (!m_session.hasRight(Right::OwnDetails)) {
        m_prompter.information(this, m_texts(QStringLiteral("s_noright")));
        return;
    }
    UserDetailsDialog(this, m_session, m_prompter, UserDetailsDialog::Mode::OwnDetails,
                      m_directory.find(m_session.userId()))
        .exec();
}

void ClientMainWindow::onPresenceChanged(const QString& id, const std::string& status) {
    // Yields the status before the change; when it yields nothing, the update stops here.
    const auto before = m_directory.setUserStatus(id, status);
    if (!before) return;
    // The own id is compared without case. The own changes only repaint the status button.
    if (id.compare(m_session.userId(), Qt::CaseInsensitive) != 0) {
        const PresenceNotice notice = presenceNotice(*before, status);
        // Only a sign-in notice uses the login flag. Anything else uses the logout flag, and None
        // is filtered out by the next check.
        const FlagSetting& wanted =
            notice == PresenceNotice::SignedIn ? Setting::kNotiLogin : Setting::kNotiLogout;
        if (notice != PresenceNotice::None && m_session.store().flag(wanted, m_session.userId())) {
            const char* key = notice == PresenceNotice::SignedIn ? "s_signin_notice" : "s_signout_notice";
            notify(QString(), id + m_texts(QString::fromLatin1(key)));
            m_sounds.play(notice == PresenceNotice::SignedIn ? QStringLiteral("Online.wav")
                                                             : QStringLiteral("Offline.wav"));
            Q_EMIT presenceNoticed(id, notice);
        }
    } else {
        showOwnStatus();
    }
    DirectoryUser& user = *m_directory.find(id);
    m_trees->setUserStatus(user);
    m_conversations->setUserStatus(user);
}

void ClientMainWindow::setOwnStatus(const std::string& status) {
    if (!m_session.signedIn()) return;
    // Invisible needs its own right, and without it the status stays unchanged.
    if (status == kStatusInvisible && !m_session.hasRight(Right::Invisible)) {
        m_prompter.information(this, m_texts(QStringLiteral("s_noright")));
        return;
    }
    m_session.setOwnStatus(status);
    showOwnStatus();
}

void ClientMainWindow::showOwnStatus() {
    // While signed out, Offline shows whatever status the session still holds.
    const std::string shown = m_session.signedIn() ? m_session.ownStatus() : std::string(kStatusOffline);
    const DirectoryUser* own = m_directory.find(m_session.userId());
    // The directory names the user once; the session's name stands in until it has come.
    const QString name = own ? own->displayName : m_session.userName();
    const bool reconnecting = !m_session.signedIn() && m_session.signingInAgain();
    // Example: a signed-in user named "ann" at Busy reads ann( followed by
    // StatusWords::shown("Busy") and ). While reconnecting, the reconnecting text replaces the
    // status word.
    m_statusButton->setText(name + '(' + (reconnecting ? m_texts(QStringLiteral("s_reconnecting")) : StatusWords::shown(shown)) +
                            ')');
    const QString gender = own ? own->details.gender : QString();
    const QIcon picture(statusPicture(gender, shown, true));
    m_statusButton->setIcon(picture);
    m_tray->setIcon(picture);
    // The status entries show the pictures of the own gender.
    for (QAction* entry : m_statusEntries) {
        entry->setIcon(QIcon(statusPicture(gender, entry->data().toString().toStdString(), true)));
    }
}

void ClientMainWindow::sortByDepartmentTriggered() {
    m_sortedTrees->setCurrentWidget(m_byDepartmentTree);
    // Sorting by department keeps the current tab, while sorting by presence also switches to the
    // directory tab.
    action("s_sortgroup")->setChecked(true);
    // Stored per user and read back by onSignedInChanged at the next sign-in.
    m_session.store().setFlag(Setting::kSortGroup, m_session.userId(), true);
}

void ClientMainWindow::sortByPresenceTriggered() {
    m_sortedTrees->setCurrentWidget(m_byPresenceTree);
    m_tabs->setCurrentWidget(m_sortedTrees);
    action("s_sortonline")->setChecked(true);
    m_session.store().setFlag(Setting::kSortGroup, m_session.userId(), false);
}

void ClientMainWindow::signOutTriggered() {
    m_session.signOut();
    m_pages->setCurrentIndex(0);
    openSignIn(SignInDialog::FromSignOut);
}

void ClientMainWindow::closeTriggered() {
    putAway();
}

void ClientMainWindow::exitTriggered() {
    m_exiting = true;
    close();
}

void ClientMainWindow::aboutTriggered() {
    AboutDialog(this).exec();
}

void ClientMainWindow::wizardTriggered() {
    TuningWizard::run(this, m_session.store());
}

void ClientMainWindow::optionsTriggered() {
    OptionsDialog dialog(this, m_session.store(), m_session.userId(), m_session.password());
    if (dialog.exec() != QDialog::Accepted) return;
    const bool onTop = m_session.store().flag(Setting::kTopWin, m_session.userId());
    // Changing window flags on a shown window hides it, so show() brings it back.
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    show();
}

// The client lives in the tray: closing puts the window away; only Exit ends the program.
void ClientMainWindow::closeEvent(QCloseEvent* event) {
    if (!m_exiting) {
        event->ignore();
        putAway();
        return;
    }
    // Signs out before the close is accepted, then emits closed, which tells listeners the window
    // is closing for good.
    m_session.signOut();
    event->accept();
    Q_EMIT closed();
}

void ClientMainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // With a tray, minimising sends the window into the tray; without one, it stays minimised.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && hasTray()) hide();
}

}  // namespace kro::client
