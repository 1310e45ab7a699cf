/*
 * Builds the sign-in form, fills it from LocalStore and, on sign-in, checks the input. It then
 * writes the password choice and the proxy settings back to the store and gathers a
 * ConnectionSettings before accepting. The constructor lays out the widgets and then startUp loads
 * the stored values. showRemembered reloads the remember box and the password each time the user
 * id is edited. showEvent acts on the tag: at program start with automatic sign-in stored for the
 * user, a short single-shot timer calls signInClicked once the dialog is visible, and after a
 * failure the connection box is opened.
 */
#include "client/windows/SignInDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/core/LocalStore.h"

namespace kro::client {
namespace {

// The order matters: signInClicked casts the combo index to SocksVersion, and the style is stored
// and found again by its text.
const QStringList kProxyStyles = {"SOCKS4", "SOCKS4A", "SOCKS5"};

}  // namespace

SignInDialog::SignInDialog(QWidget* parent, LocalStore& store, Prompter& prompter, Tag tag)
    : QDialog(parent),
      m_store(store),
      m_prompter(prompter),
      m_tag(tag),
      m_texts(QStringLiteral(":/lang/ClientLogFrm.tsv")),
      m_userId(new QLineEdit),
      m_password(new QLineEdit),
      m_remember(new QCheckBox(m_texts(QStringLiteral("s_rempass")))),
      m_connectionBox(new QGroupBox(m_texts(QStringLiteral("s_connection")))),
      m_server(new QLineEdit),
      m_port(new QLineEdit),
      m_proxy(new QCheckBox(m_texts(QStringLiteral("s_useproxy")))),
      m_proxyHost(new QLineEdit),
      m_proxyPort(new QLineEdit),
      m_proxyStyle(new QComboBox),
      m_proxyUser(new QLineEdit),
      m_proxyPassword(new QLineEdit) {
    setWindowTitle(m_texts(QStringLiteral("s_caption")));
    m_password->setEchoMode(QLineEdit::Password);
    m_proxyPassword->setEchoMode(QLineEdit::Password);
    m_proxyStyle->addItems(kProxyStyles);
    // SOCKS5 is the default; startUp replaces it with a stored style that is found in the list.
    m_proxyStyle->setCurrentIndex(2);

    auto* account = new QFormLayout;
    account->addRow(m_texts(QStringLiteral("s_userid")), m_userId);
    account->addRow(m_texts(QStringLiteral("s_password")), m_password);
    account->addRow(QString(), m_remember);

    auto* connection = new QFormLayout(m_connectionBox);
    connection->addRow(m_texts(QStringLiteral("s_server")), m_server);
    connection->addRow(m_texts(QStringLiteral("s_port")), m_port);
    connection->addRow(m_proxy);
    connection->addRow(m_texts(QStringLiteral("s_proxyserver")), m_proxyHost);
    connection->addRow(m_texts(QStringLiteral("s_proxyport")), m_proxyPort);
    connection->addRow(m_texts(QStringLiteral("s_proxytype")), m_proxyStyle);
    connection->addRow(m_texts(QStringLiteral("s_proxyuser")), m_proxyUser);
    connection->addRow(m_texts(QStringLiteral("s_proxypass")), m_proxyPassword);

    auto* advanced = new QPushButton(m_texts(QStringLiteral("s_connection")));
    auto* signIn = new QPushButton(m_texts(QStringLiteral("s_signin")));
    auto* cancel = new QPushButton(m_texts(QStringLiteral("s_cancel")));
    signIn->setDefault(true);
    connect(advanced, &QPushButton::clicked, this, &SignInDialog::advancedClicked);
    connect(signIn, &QPushButton::clicked, this, &SignInDialog::signInClicked);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_proxy, &QCheckBox::toggled, this, &SignInDialog::proxyToggled);
    // Return in the user id box moves the focus to the password, and Return there signs in.
    connect(m_userId, &QLineEdit::returnPressed, m_password, qOverload<>(&QWidget::setFocus));
    connect(m_password, &QLineEdit::returnPressed, this, &SignInDialog::signInClicked);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(advanced);
    buttons->addStretch();
    buttons->addWidget(signIn);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(account);
    layout->addLayout(buttons);
    layout->addWidget(m_connectionBox);
    // A fixed size constraint makes the dialog grow and shrink as the connection box is shown and
    // hidden.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    showConnection(false);

    // The short delay lets the dialog appear before an automatic sign-in started from showEvent
    // runs.
    m_timer1.setInterval(10);
    m_timer1.setSingleShot(true);
    connect(&m_timer1, &QTimer::timeout, this, &SignInDialog::signInClicked);
    // Must follow the layout code, since it fills the widgets created above.
    startUp();
}

void SignInDialog::startUp() {
    m_server->setText(m_store.text(Setting::kServer));
    m_port->setText(m_store.text(Setting::kPort));
    m_userId->setText(m_store.text(Setting::kUserId));
    m_proxyHost->setText(m_store.text(Setting::kProxyAdd));
    m_proxyUser->setText(m_store.text(Setting::kProxyUser));
    m_proxyPort->setText(m_store.text(Setting::kProxyPort));
    // indexOf gives -1 for an unknown stored style, which leaves the default selected.
    const int style = kProxyStyles.indexOf(m_store.text(Setting::kProxyStyle));
    if (style >= 0) m_proxyStyle->setCurrentIndex(style);
    m_proxy->setChecked(m_store.flag(Setting::kProxy));
    // Called directly because setChecked emits toggled only on a change, so an unchecked box would
    // otherwise leave the proxy controls enabled.
    proxyToggled();
    showRemembered();
    // Later edits of the user id reload what is stored for the new id.
    connect(m_userId, &QLineEdit::editingFinished, this, &SignInDialog::showRemembered);
}

// What is stored for the user id in the box: whether to remember, and the password if it is.
void SignInDialog::showRemembered() {
    const QString user = m_userId->text().trimmed();
    m_remember->setChecked(m_store.flag(Setting::kRemPasswd, user));
    const bool autoLog = m_store.flag(Setting::kAutoLog, user);
    // The password exists in the store only while it is to be remembered.
    const bool filled = (m_remember->isChecked() || autoLog) && !user.isEmpty();
    m_password->setText(filled ? m_store.text(Setting::kPasswd, user) : QString());
}

void SignInDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    switch (m_tag) {
        case FromStart:
            // Automatic sign-in only happens when it is stored for the id now in the box.
            if (m_store.flag(Setting::kAutoLog, m_userId->text().trimmed())) {
                m_timer1.start();
            }
            break;
        case AfterFailure:
            // After a failed connection the server settings are shown and focused so that they can
            // be corrected.
            showConnection(true);
            m_server->setFocus();
            break;
        case FromButton:
        case FromSignOut:
            break;
    }
}

void SignInDialog::showConnection(bool show) { m_connectionBox->setVisible(show); }

void SignInDialog::advancedClicked() { showConnection(!m_connectionBox->isVisible()); }

void SignInDialog::proxyToggled() {
    for (QWidget* control : {static_cast<QWidget*>(m_proxyHost), static_cast<QWidget*>(m_proxyPort),
                             static_cast<QWidget*>(m_proxyStyle), static_cast<QWidget*>(m_proxyUser),
                             static_cast<QWidget*>(m_proxyPassword)}) {
        // The proxy fields can be edited only while the proxy box is ticked; their contents are
        // kept either way.
        control->setEnabled(m_proxy->isChecked());
    }
}

QString SignInDialog::userId() const { return m_userId->text().trimmed(); }
QString SignInDialog::password() const { return m_password->text(); }

void SignInDialog::signInClicked() {
    const QString user = userId();
    if (user.isEmpty()) {
        m_prompter.information(this, m_texts(QStringLiteral("s_Username")));
        return;
    }
    if (m_server->text().trimmed().isEmpty() || m_port->text().trimmed().isEmpty()) {
        showConnection(true);
        // An empty port is filled with 7412, and the user is then sent to the server field with a
        // message.
        if (m_port->text().trimmed().isEmpty()) m_port->setText(QStringLiteral("7412"));
        m_server->setFocus();
        m_prompter.information(this, m_texts(QStringLiteral("s_Server")));
        return;
    }
    // The check runs only if checkPasswordsWith installed one; any returned text refuses the
    // password and is shown.
    if (m_passwordProblem) {
        if (const auto problem = m_passwordProblem(m_password->text())) {
            m_password->setFocus();
            m_prompter.information(this, *problem);
            return;
        }
    }
    bool portOk = false;
    // toUInt fails on empty or non-numeric text such as "74x", which leaves portOk false.
    const uint port = m_port->text().trimmed().toUInt(&portOk);
    bool proxyPortOk = false;
    // The proxy port is always parsed but checked only when the proxy is used.
    const uint proxyPort = m_proxyPort->text().trimmed().toUInt(&proxyPortOk);
    if (!portOk || port == 0 || port > 65535) {
        // The message shows the port text as typed, not the parsed value.
        m_prompter.error(this, m_texts(QStringLiteral("s_badport")).arg(m_port->text()));
        return;
    }
    if (m_proxy->isChecked() && (!proxyPortOk || proxyPort == 0 || proxyPort > 65535)) {
        m_prompter.error(this, m_texts(QStringLiteral("s_badport")).arg(m_proxyPort->text()));
        return;
    }
    // The store receives the remember choice together with the password.
    m_store.rememberPassword(user, m_password->text(), m_remember->isChecked());
    // The proxy settings are kept for the next sign-in; its password never is.
    m_store.setFlag(Setting::kProxy, {}, m_proxy->isChecked());
    m_store.setText(Setting::kProxyAdd, {}, m_proxyHost->text().trimmed());
    m_store.setText(Setting::kProxyPort, {}, m_proxyPort->text().trimmed());
    m_store.setText(Setting::kProxyUser, {}, m_proxyUser->text().trimmed());
    m_store.setText(Setting::kProxyStyle, {}, m_proxyStyle->currentText());

    // The server port passed the 1..65535 check, so it fits in quint16. The combo index becomes
    // the SOCKS version in kProxyStyles order.
    m_connection = {m_server->text().trimmed(), static_cast<quint16>(port), m_proxy->isChecked(),
                    static_cast<SocksVersion>(m_proxyStyle->currentIndex()), m_proxyHost->text().trimmed(),
                    static_cast<quint16>(proxyPort), m_proxyUser->text().trimmed(), m_proxyPassword->text()};
    // The getters are read by the caller only after this.
    accept();
}

}  // namespace kro::client
