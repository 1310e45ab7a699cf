/*
 * One dialog serves three modes: changing the own password, editing the own details, and viewing
 * another user's details without editing. addEdit records each field's line edit under a field
 * name in m_edits, and the send methods read the values back by that name through edit. In
 * password mode the old, new and confirmed entries are checked against the session before the
 * change is sent. In own-details mode the trimmed fields, the gender combo and a checked birthday
 * go into Details. When viewing another user, OK only closes the dialog.
 */
#include "client/windows/UserDetailsDialog.h"

#include <QComboBox>
#include <QDate>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

#include "client/core/ClientSession.h"
#include "ui/DialogButtons.h"

namespace kro::client {
namespace {

constexpr int kMinimumWidth = 420;

// A birthday the user typed, or nothing when it is not a date: the server then keeps its own.
QString birthdayText(const QString& typed) {
    // Example: " 1990-05-17 " trims to "1990-05-17", which matches the first format and is
    // returned as typed; "17.05.1990" matches neither and gives an empty string, as does empty
    // input.
    const QString text = typed.trimmed();
    for (const char* format : {"yyyy-MM-dd", "yyyy/MM/dd"}) {
        if (QDate::fromString(text, QString::fromLatin1(format)).isValid()) return text;
    }
    return {};
}

// A field that cannot be changed looks like text, not like a box waiting for input.
void showAsText(QLineEdit* line) {
    line->setCursorPosition(0);  // long values show from their start
    // The tooltip shows the whole value when the field cuts it off.
    line->setToolTip(line->text());
    line->setReadOnly(true);
    line->setFrame(false);
    line->setFocusPolicy(Qt::NoFocus);
    line->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
}

}  // namespace

UserDetailsDialog::UserDetailsDialog(QWidget* parent, ClientSession& session, Prompter& prompter, Mode mode,
                                     const DirectoryUser* user)
    : QDialog(parent),
      m_session(session),
      m_prompter(prompter),
      m_mode(mode),
      m_texts(QStringLiteral(":/lang/ClientUserFrm.tsv")) {
    auto* layout = new QVBoxLayout(this);
    // Password mode shows only the password form; both details modes share the tabbed page.
    if (mode == Mode::Password) {
        setWindowTitle(m_texts(QStringLiteral("s_chgpass")));
        layout->addWidget(buildPasswordPage());
    } else {
        setWindowTitle(m_texts(QStringLiteral("s_caption")));
        layout->addWidget(buildDetailsPage(user));
    }
    // Viewing another user offers only OK because nothing can be changed there.
    auto* buttons = translatedButtons(
        mode == Mode::OtherDetails ? QDialogButtonBox::Ok : QDialogButtonBox::Ok | QDialogButtonBox::Cancel,
        m_texts);
    // accepted goes to okClicked rather than accept, so the dialog closes only after that mode's
    // checks and sends.
    connect(buttons, &QDialogButtonBox::accepted, this, &UserDetailsDialog::okClicked);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Addresses and job titles are long: the fields show them whole.
    setMinimumWidth(kMinimumWidth);
}

QLineEdit* UserDetailsDialog::addEdit(const QString& field, const QString& value) {
    auto* line = new QLineEdit(value);
    // When viewing another user every field is shown as text.
    if (m_mode == Mode::OtherDetails) showAsText(line);
    m_edits.insert(field, line);
    return line;
}

QWidget* UserDetailsDialog::buildDetailsPage(const DirectoryUser* user) {
    const DirectoryUser empty;
    // Without a user, every field starts from a default DirectoryUser.
    const DirectoryUser& u = user ? *user : empty;
    auto* general = new QWidget;
    auto* generalForm = new QFormLayout(general);
    generalForm->addRow(m_texts(QStringLiteral("s_username")), addEdit(QStringLiteral("userlog"), u.userLog));
    generalForm->addRow(m_texts(QStringLiteral("s_dept")), addEdit(QStringLiteral("dept"), u.deptName));
    // User name and department are shown as text in every details mode, the own details included.
    showAsText(edit(QStringLiteral("userlog")));
    showAsText(edit(QStringLiteral("dept")));
    generalForm->addRow(m_texts(QStringLiteral("s_firstname")),
                        addEdit(QStringLiteral("firstname"), u.details.firstName));
    generalForm->addRow(m_texts(QStringLiteral("s_lastname")),
                        addEdit(QStringLiteral("lastname"), u.details.lastName));
    // Only own details get a combo; when the stored gender matches neither translated word,
    // findText gives -1 and the combo has no selection, so sendDetails sends empty text.
    if (m_mode == Mode::OwnDetails) {
        m_gender = new QComboBox;
        m_gender->addItems({m_texts(QStringLiteral("s_male")), m_texts(QStringLiteral("s_female"))});
        m_gender->setCurrentIndex(m_gender->findText(u.details.gender));
        generalForm->addRow(m_texts(QStringLiteral("s_gender")), m_gender);
    } else {
        generalForm->addRow(m_texts(QStringLiteral("s_gender")),
                            addEdit(QStringLiteral("gender"), u.details.gender));
    }
    generalForm->addRow(m_texts(QStringLiteral("s_jobtitle")),
                        addEdit(QStringLiteral("jobtitle"), u.details.jobTitle));
    generalForm->addRow(m_texts(QStringLiteral("s_remark")),
                        addEdit(QStringLiteral("remark"), u.details.remark));

    auto* details = new QWidget;
    auto* detailForm = new QFormLayout(details);
    // The field name also forms the label key, "postcode" giving "s_postcode", and this order sets
    // the rows of the Details tab.
    const std::pair<const char*, QString> fields[] = {
        {"state", u.details.state},       {"city", u.details.city},   {"address", u.details.address},
        {"postcode", u.details.postCode}, {"phone", u.details.phone}, {"cellular", u.details.handSet},
        {"fax", u.details.fax},           {"email", u.details.email}, {"birthday", u.details.birthday}};
    for (const auto& [field, value] : fields) {
        const QString name = QString::fromLatin1(field);
        detailForm->addRow(m_texts("s_" + name), addEdit(name, value));
    }
    auto* tabs = new QTabWidget;
    tabs->addTab(general, m_texts(QStringLiteral("s_general")));
    tabs->addTab(details, m_texts(QStringLiteral("s_details")));
    return tabs;
}

QWidget* UserDetailsDialog::buildPasswordPage() {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    form->addRow(m_texts(QStringLiteral("s_oldpass")), addEdit(QStringLiteral("oldpass")));
    form->addRow(m_texts(QStringLiteral("s_newpass")), addEdit(QStringLiteral("newpass1")));
    form->addRow(m_texts(QStringLiteral("s_confirmpass")), addEdit(QStringLiteral("newpass2")));
    // At this point m_edits holds only the three password fields, since password mode builds no
    // details page, so all of them are masked.
    for (QLineEdit* secret : m_edits) secret->setEchoMode(QLineEdit::Password);
    return page;
}

void UserDetailsDialog::okClicked() {
    if (m_mode == Mode::OtherDetails) return accept();
    m_mode == Mode::Password ? sendPassword() : sendDetails();
}

void UserDetailsDialog::sendPassword() {
    QLineEdit* old = edit(QStringLiteral("oldpass"));
    const QString newPassword = edit(QStringLiteral("newpass1"))->text();
    QString problem;
    // The checks run in order: the old password must equal the session's, the two new entries must
    // agree, and then the session's password rules apply; only the first failing message is shown.
    if (old->text() != m_session.password()) {
        problem = m_texts(QStringLiteral("s_oldwrong"));
    } else if (newPassword != edit(QStringLiteral("newpass2"))->text()) {
        problem = m_texts(QStringLiteral("s_newdiffer"));
    } else if (const auto rule = m_session.passwordProblem(newPassword)) {
        problem = *rule;
    }
    if (!problem.isEmpty()) {
        m_prompter.error(this, problem);
        // On any problem all three fields are cleared, focus returns to the old password, and the
        // dialog stays open.
        for (QLineEdit* field : m_edits) field->clear();
        old->setFocus();
        return;
    }
    // A failed change is reported, yet the dialog still closes.
    if (!m_session.changePassword(newPassword)) {
        m_prompter.error(this, m_texts(QStringLiteral("s_updatefail")));
    }
    accept();
}

void UserDetailsDialog::sendDetails() {
    // Values are trimmed, except gender, which comes from the combo, and birthday, which goes
    // through birthdayText.
    const auto text = [this](const char* field) {
        return edit(QString::fromLatin1(field))->text().trimmed();
    };
    // Positions in the braces, not names, decide which Details member each value fills.
    const Details details{
        text("firstname"), text("lastname"), m_gender->currentText(),
        text("jobtitle"),  text("email"),    text("address"),
        text("postcode"),  text("cellular"), text("phone"),
        text("state"),     text("city"),     birthdayText(edit(QStringLiteral("birthday"))->text()),
        text("remark"),    text("fax")};
    // As with the password, a failed update is reported and the dialog closes anyway.
    if (!m_session.changeDetails(details)) m_prompter.error(this, m_texts(QStringLiteral("s_updatefail")));
    accept();
}

}  // namespace kro::client
