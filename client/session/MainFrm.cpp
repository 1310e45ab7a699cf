#include "client/session/MainFrm.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "client/session/AboutFrm.h"
#include "client/session/LocalStore.h"
#include "client/session/MainDm.h"
#include "client/session/SettingFrm.h"
#include "ui/TrayIcon.h"

namespace kro::client {
namespace {

constexpr int kMinWidth = 215;
constexpr int kMinHeight = 470;

// Menu entries that only make sense while signed in.
constexpr const char* kSignedInOnly[] = {"s_signout", "s_mystatus", "s_chgpass", "s_mydetails", "s_addcontact",
                                         "s_sortby",  "s_history",  "s_options"};

}  // namespace

TfrmMain::TfrmMain(TdmMain& dm, Prompter& prompter)
    : m_dm(dm),
      m_prompter(prompter),
      m_texts(QStringLiteral(":/lang/ClientMainFrm.tsv")),
      m_pages(new QStackedWidget),
      m_login(new QPushButton(m_texts(QStringLiteral("s_log")))),
      m_contacts(new QWidget) {
    setWindowTitle(m_texts(QStringLiteral("s_caption")));
    setWindowIcon(QIcon(QStringLiteral(":/images/client.svg")));
    setMinimumSize(kMinWidth, kMinHeight);
    resize(260, 560);

    auto* signInPage = new QWidget;
    auto* signInLayout = new QVBoxLayout(signInPage);
    auto* picture = new QLabel;
    picture->setPixmap(windowIcon().pixmap(96, 96));
    signInLayout->addStretch();
    signInLayout->addWidget(picture, 0, Qt::AlignHCenter);
    signInLayout->addWidget(m_login, 0, Qt::AlignHCenter);
    signInLayout->addStretch(2);
    connect(m_login, &QPushButton::clicked, this, [this] { btnLoginClick(TfrmLog::FromButton); });
    m_pages->addWidget(signInPage);
    m_pages->addWidget(m_contacts);
    setCentralWidget(m_pages);
    buildMenus();

    connect(&m_dm, &TdmMain::signedInChanged, this, &TfrmMain::onSignedInChanged);
    connect(&m_dm, &TdmMain::connectFailed, this, &TfrmMain::onConnectFailed);
    connect(&m_dm, &TdmMain::loginRefused, this, &TfrmMain::onLoginRefused);
    connect(&m_dm, &TdmMain::kickedOut, this, [this](const QString& reason) {
        m_tray->showMessage(m_texts(QStringLiteral("s_caption")), reason);
        m_login->setText(m_texts(QStringLiteral("s_log")));
        m_login->setEnabled(true);
    });
}

QAction* TfrmMain::addAction(QMenu* menu, const char* key, void (TfrmMain::*slot)()) {
    QAction* action = menu->addAction(m_texts(QString::fromLatin1(key)));
    if (slot) {
        connect(action, &QAction::triggered, this, slot);
    } else {
        // Comes with the contacts and conversations; until then it says so instead of doing nothing.
        connect(action, &QAction::triggered, this,
                [this] { m_prompter.information(this, m_texts(QStringLiteral("s_notyet"))); });
    }
    m_actions.insert(QString::fromLatin1(key), action);
    return action;
}

void TfrmMain::buildMenus() {
    QMenu* file = menuBar()->addMenu(m_texts(QStringLiteral("s_file")));
    QAction* signIn = file->addAction(m_texts(QStringLiteral("s_signin")));
    connect(signIn, &QAction::triggered, this, [this] { btnLoginClick(TfrmLog::FromButton); });
    m_actions.insert(QStringLiteral("s_signin"), signIn);
    addAction(file, "s_signout", &TfrmMain::N11Click);
    file->addSeparator();
    addAction(file, "s_mystatus");
    addAction(file, "s_chgpass");
    addAction(file, "s_mydetails");
    file->addSeparator();
    addAction(file, "s_close", &TfrmMain::N32Click);
    QMenu* action = menuBar()->addMenu(m_texts(QStringLiteral("s_action")));
    addAction(action, "s_addcontact");
    addAction(action, "s_sortby");
    addAction(action, "s_history");
    QMenu* tools = menuBar()->addMenu(m_texts(QStringLiteral("s_tools")));
    addAction(tools, "s_options", &TfrmMain::optionsClick);
    addAction(tools, "s_wizard");
    QMenu* help = menuBar()->addMenu(m_texts(QStringLiteral("s_help")));
    addAction(help, "s_about", &TfrmMain::About2Click);

    m_tray = new TrayIcon(this, m_texts(QStringLiteral("s_apptitle")), m_texts(QStringLiteral("s_showhide")),
                          m_texts(QStringLiteral("s_exit")), [this] { N30Click(); });
}

void TfrmMain::FormCreate() {
    LocalStore& store = m_dm.store();
    const QString lastUser = store.ReadSetting(QString(), QString::fromLatin1(setting::kUserId), QString());
    const bool onTop = store.ReadSetting(lastUser, QString::fromLatin1(setting::kTopWin), "0") == "1";
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    m_dm.SetSignedIn(false);
    if (store.ReadSetting(lastUser, QString::fromLatin1(setting::kAutoLog), "0") == "1" &&
        store.ReadSetting(lastUser, QString::fromLatin1(setting::kRemPasswd), "0") == "1") {
        btnLoginClick(TfrmLog::FromStart);
    }
}

bool TfrmMain::showsSignInPage() const { return m_pages->currentIndex() == 0; }

void TfrmMain::btnLoginClick(TfrmLog::Tag tag) {
    m_dm.closeConnection();
    m_dm.tmLog().stop();
    m_pages->setCurrentIndex(0);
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
    m_fromDialog = true;
    m_dm.signIn(dialog.connection());
}

void TfrmMain::onConnectFailed(const QString& reason) {
    m_prompter.error(this, m_texts(QStringLiteral("s_cntfail")) + QStringLiteral("\r\n\r\n") +
                               m_texts(QStringLiteral("s_chkset")) + QStringLiteral("\n\n") + reason);
    btnLoginClick(TfrmLog::AfterFailure);
}

void TfrmMain::onLoginRefused() {
    m_prompter.error(this, m_texts(QStringLiteral("s_invalid")));
    m_login->setText(m_texts(QStringLiteral("s_log")));
    m_login->setEnabled(true);
}

void TfrmMain::onSignedInChanged(bool signedIn) {
    for (const char* key : kSignedInOnly) action(key)->setEnabled(signedIn);
    action("s_signin")->setEnabled(!signedIn);
    if (signedIn) {
        m_pages->setCurrentIndex(1);
        m_login->setText(m_texts(QStringLiteral("s_log")));
        m_login->setEnabled(true);
        const QString lastUser = m_dm.store().ReadSetting(QString(), QString::fromLatin1(setting::kUserId), QString());
        if (std::exchange(m_fromDialog, false) &&
            m_dm.store().ReadSetting(lastUser, QString::fromLatin1(setting::kMinRun), "0") == "1") {
            hide();
        }
    } else if (!m_dm.tmLog().isActive()) {
        m_pages->setCurrentIndex(0);
    }
}

void TfrmMain::N11Click() {
    m_dm.signOut();
    m_pages->setCurrentIndex(0);
    btnLoginClick(TfrmLog::FromSignOut);
}

void TfrmMain::N32Click() { hide(); }

void TfrmMain::N30Click() {
    m_exiting = true;
    close();
}

void TfrmMain::About2Click() { TfrmAbout(this).exec(); }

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
    m_dm.signOut();
    event->accept();
    Q_EMIT closed();
}

void TfrmMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized() && m_tray->available()) hide();
}

}  // namespace kro::client
