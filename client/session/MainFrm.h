#pragma once

#include <QMainWindow>

#include "client/session/LogFrm.h"
#include "ui/Prompter.h"
#include "ui/TranslationTable.h"

class QAction;
class QMenu;
class QPushButton;
class QStackedWidget;

namespace kro {

class TdmMain;
class TrayIcon;

namespace client {

// The client's main window, for now its shell: the sign-in page, the contact page (filled by the
// contact trees), the menus of the signed-in and signed-out states and the tray.
class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    TfrmMain(TdmMain& dm, Prompter& prompter);

    void FormCreate();
    void btnLoginClick(TfrmLog::Tag tag = TfrmLog::FromButton);

    QPushButton* btnLogin() const { return m_login; }
    bool showsSignInPage() const;
    QAction* action(const char* key) const { return m_actions.value(QString::fromLatin1(key)); }

public Q_SLOTS:
    void N11Click();
    void N32Click();
    void N30Click();
    void About2Click();
    void optionsClick();

Q_SIGNALS:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildMenus();
    QAction* addAction(QMenu* menu, const char* key, void (TfrmMain::*slot)() = nullptr);
    void onSignedInChanged(bool signedIn);
    void onConnectFailed(const QString& reason);
    void onLoginRefused();

    TdmMain& m_dm;
    Prompter& m_prompter;
    TranslationTable m_texts;
    QStackedWidget* m_pages;
    QPushButton* m_login;
    QWidget* m_contacts;
    QMap<QString, QAction*> m_actions;
    TrayIcon* m_tray = nullptr;
    bool m_exiting = false;
    bool m_fromDialog = false;
};

}  // namespace client
}  // namespace kro
