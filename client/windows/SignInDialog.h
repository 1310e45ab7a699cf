#pragma once

#include <QDialog>
#include <QTimer>

#include <functional>
#include <optional>

#include "client/core/ClientSession.h"
#include "ui/Prompter.h"
#include "ui/TranslationTable.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;

namespace kro::client {

class LocalStore;

// "KRO Client Login": the user id, password and connection settings of a sign-in. The tag says
// who opened it: 0 the sign-in button or menu, 1 "Sign Out", 2 the program start, 3 a failed
// connection attempt.
class SignInDialog : public QDialog {
    Q_OBJECT
public:
    enum Tag { FromButton = 0, FromSignOut = 1, FromStart = 2, AfterFailure = 3 };

    SignInDialog(QWidget* parent, LocalStore& store, Prompter& prompter, Tag tag);

    // Why a typed password cannot be sent as it is; the dialog refuses it with that text.
    void checkPasswordsWith(std::function<std::optional<QString>(const QString&)> problem) {
        m_passwordProblem = std::move(problem);
    }

    // Valid once the dialog was accepted.
    QString userId() const;
    QString password() const;
    ConnectionSettings connection() const { return m_connection; }

    QLineEdit* edtUserID() const { return m_userId; }
    QLineEdit* edtPassWd() const { return m_password; }
    QCheckBox* rememberPasswordBox() const { return m_remember; }
    QLineEdit* edtServer() const { return m_server; }
    QLineEdit* edtPort() const { return m_port; }
    QCheckBox* proxyBox() const { return m_proxy; }
    QGroupBox* connectionBox() const { return m_connectionBox; }

public Q_SLOTS:
    void signInClicked();
    void advancedClicked();
    void proxyToggled();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void startUp();
    void showRemembered();
    void showConnection(bool show);

    LocalStore& m_store;
    Prompter& m_prompter;
    Tag m_tag;
    TranslationTable m_texts;
    QLineEdit* m_userId;
    QLineEdit* m_password;
    QCheckBox* m_remember;
    QGroupBox* m_connectionBox;
    QLineEdit* m_server;
    QLineEdit* m_port;
    QCheckBox* m_proxy;
    QLineEdit* m_proxyHost;
    QLineEdit* m_proxyPort;
    QComboBox* m_proxyStyle;
    QLineEdit* m_proxyUser;
    QLineEdit* m_proxyPassword;
    QTimer m_timer1;
    std::function<std::optional<QString>(const QString&)> m_passwordProblem;
    ConnectionSettings m_connection;
};

}  // namespace kro::client
