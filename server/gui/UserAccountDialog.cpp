/*
 * Builds the user account dialog from named line edits on two form tabs plus a rights tab, fills
 * it from a UserAccount through setUser, and hands the result back through the Save callback. Each
 * edit is stored in m_edits under its field name, which is also its label's translation key after
 * an s_ prefix, so setUser, collect and okClicked reach fields by name. Picking a department
 * replaces the shown rights with that department's. OK checks the two password edits, then calls
 * Save, and closes the dialog only when Save succeeds.
 */
#include "server/gui/UserAccountDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "server/gui/RightsTree.h"
#include "ui/DialogButtons.h"

namespace kro::server {
namespace {

// The order here is the row order on the general tab; the constructor adds the department row
// after username and the gender row after password2.
constexpr const char* kGeneralFields[] = {"username",  "firstname", "lastname", "password",
                                          "password2", "jobtitle",  "remark"};
// Each name is both the m_edits key and, with s_ in front, the translation key of its label.
constexpr const char* kDetailFields[] = {"state",    "city", "address", "postcode", "phone",
                                         "cellular", "fax",  "email",   "birthday"};
// Shown in the rights tree until setUser or a department choice replaces it, so a new account
// starts from it.
constexpr const char* kDefaultRights = "11111111";
// A line edit's size hint is this many 'x' wide, plus its frame and margins.
constexpr int kLineEditHintChars = 17;

// The keep-the-password hint is the only place that says so: it must show whole.
void fitPlaceholder(QLineEdit* edit) {
    // Polishing first applies the style, so the font and size hint measured below are the ones the
    // edit will be shown with.
    edit->ensurePolished();
    const QFontMetrics metrics = edit->fontMetrics();
    // Frame and margins alone: the hint minus its text width. For example, a 131-pixel hint with a
    // 7-pixel 'x' gives 131 - 119 = 12, and a 200-pixel placeholder then needs at least 212
    // pixels.
    const int chrome =
        edit->sizeHint().width() - kLineEditHintChars * metrics.horizontalAdvance(QLatin1Char('x'));
    edit->setMinimumWidth(metrics.horizontalAdvance(edit->placeholderText()) + chrome);
}

}  // namespace

UserAccountDialog::UserAccountDialog(QWidget* parent, Prompter& prompter,
                                     const QMap<QString, QString>& departments, bool isNew, Save save)
    : QDialog(parent),
      m_texts(QStringLiteral(":/lang/ServerUserFrm.tsv")),
      m_prompter(prompter),
      m_departmentRights(departments),
      m_isNew(isNew),
      m_save(std::move(save)),
      m_departmentCombo(new QComboBox),
      m_genderCombo(new QComboBox),
      m_disabledCheck(new QCheckBox),
      m_rightsTree(new RightsTree) {
    setWindowTitle(m_texts(QStringLiteral("s_caption")));
    // An empty first entry lets an account have no department; departmentChosen changes the rights
    // only for a name found in the map.
    m_departmentCombo->addItem(QString());
    m_departmentCombo->addItems(departments.keys());
    // The empty first gender is the fallback setUser picks when the stored gender matches neither
    // text.
    m_genderCombo->addItems(
        {QString(), m_texts(QStringLiteral("s_male")), m_texts(QStringLiteral("s_female"))});
    m_disabledCheck->setText(m_texts(QStringLiteral("s_disable")));
    // activated fires only on the user's own choice, not on setUser's setCurrentText, so loading
    // an account keeps that account's rights.
    connect(m_departmentCombo, &QComboBox::activated, this, &UserAccountDialog::departmentChosen);

    auto* general = new QWidget;
    auto* generalForm = new QFormLayout(general);
    for (const char* field : kGeneralFields) {
        const QString name = QString::fromLatin1(field);
        generalForm->addRow(m_texts("s_" + name), addEdit(name));
        if (name == QLatin1String("username"))
            generalForm->addRow(m_texts(QStringLiteral("s_dept")), m_departmentCombo);
        if (name == QLatin1String("password2"))
            generalForm->addRow(m_texts(QStringLiteral("s_gender")), m_genderCombo);
    }
    // Echo mode is set after the loop because the edits exist only once addEdit has made them.
    for (const char* secret : {"password", "password2"})
        edit(QString::fromLatin1(secret))->setEchoMode(QLineEdit::Password);
    // Only when editing: the password edit stays empty and its hint says that leaving it empty
    // keeps the password.
    if (!isNew) {
        edit(QStringLiteral("password"))->setPlaceholderText(m_texts(QStringLiteral("s_keeppassword")));
        fitPlaceholder(edit(QStringLiteral("password")));
    }
    auto* details = new QWidget;
    auto* detailForm = new QFormLayout(details);
    for (const char* field : kDetailFields) {
        const QString name = QString::fromLatin1(field);
        detailForm->addRow(m_texts("s_" + name), addEdit(name));
    }
    // A hint only; collect passes the birthday on as typed, trimmed.
    edit(QStringLiteral("birthday"))->setPlaceholderText(QStringLiteral("yyyy/mm/dd"));

    auto* tabs = new QTabWidget;
    tabs->addTab(general, m_texts(QStringLiteral("s_general")));
    tabs->addTab(details, m_texts(QStringLiteral("s_details")));
    tabs->addTab(m_rightsTree, m_texts(QStringLiteral("s_rights")));
    // OK goes through okClicked, which accepts only after its checks and Save; Cancel rejects at
    // once.
    auto* buttons = translatedButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, m_texts);
    connect(buttons, &QDialogButtonBox::accepted, this, &UserAccountDialog::okClicked);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_disabledCheck);
    bottom->addStretch();
    bottom->addWidget(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addLayout(bottom);
    m_rightsTree->showRights(QString::fromLatin1(kDefaultRights));
}

QLineEdit* UserAccountDialog::addEdit(const QString& field) {
    auto* edit = new QLineEdit;
    // insert replaces any earlier edit under the same name, and every name in the two field lists
    // is distinct.
    m_edits.insert(field, edit);
    return edit;
}

QLineEdit* UserAccountDialog::edit(const QString& field) const {
    // Null for a name addEdit never saw, so callers must use names from the field lists.
    return m_edits.value(field);
}

void UserAccountDialog::setUser(const UserAccount& user) {
    edit(QStringLiteral("username"))->setText(user.userId);
    edit(QStringLiteral("firstname"))->setText(user.details.firstName);
    edit(QStringLiteral("lastname"))->setText(user.details.lastName);
    edit(QStringLiteral("jobtitle"))->setText(user.details.jobTitle);
    edit(QStringLiteral("remark"))->setText(user.details.remark);
    edit(QStringLiteral("state"))->setText(user.details.state);
    edit(QStringLiteral("city"))->setText(user.details.city);
    edit(QStringLiteral("address"))->setText(user.details.address);
    edit(QStringLiteral("postcode"))->setText(user.details.postCode);
    edit(QStringLiteral("phone"))->setText(user.details.phone);
    edit(QStringLiteral("cellular"))->setText(user.details.handSet);
    edit(QStringLiteral("fax"))->setText(user.details.fax);
    edit(QStringLiteral("email"))->setText(user.details.email);
    edit(QStringLiteral("birthday"))->setText(user.details.birthday);
    // setCurrentText leaves the combo unchanged when the name is not among the departments.
    m_departmentCombo->setCurrentText(user.deptName);
    // The stored gender is matched by its shown text; an unknown text gives -1, which falls back
    // to the empty entry.
    const int gender = m_genderCombo->findText(user.details.gender);
    m_genderCombo->setCurrentIndex(gender < 0 ? 0 : gender);
    m_disabledCheck->setChecked(user.disabled);
    m_rightsTree->showRights(user.rights);
}

// Picking a department resets the user's rights to the department's.
void UserAccountDialog::departmentChosen() {
    const auto rights = m_departmentRights.find(m_departmentCombo->currentText());
    if (rights != m_departmentRights.end()) m_rightsTree->showRights(*rights);
}

// The password is not part of the account: okClicked passes it separately. Every text is trimmed,
// so leading and trailing spaces never reach Save.
UserAccount UserAccountDialog::collect() const {
    UserAccount user;
    const auto text = [this](const char* field) {
        return edit(QString::fromLatin1(field))->text().trimmed();
    };
    user.userId = text("username");
    user.details.firstName = text("firstname");
    user.details.lastName = text("lastname");
    user.deptName = m_departmentCombo->currentText();
    user.rights = m_rightsTree->collectRights();
    // Kept as the combo's shown text, the same text setUser looks for.
    user.details.gender = m_genderCombo->currentText();
    user.details.jobTitle = text("jobtitle");
    user.details.email = text("email");
    user.details.address = text("address");
    user.details.postCode = text("postcode");
    user.details.handSet = text("cellular");
    user.details.phone = text("phone");
    user.details.state = text("state");
    user.details.city = text("city");
    user.details.fax = text("fax");
    user.details.birthday = text("birthday");
    user.details.remark = text("remark");
    user.disabled = m_disabledCheck->isChecked();
    return user;
}

void UserAccountDialog::okClicked() {
    // Compared untrimmed, unlike the other fields, so spaces count as part of the password.
    const QString password = edit(QStringLiteral("password"))->text();
    if (password != edit(QStringLiteral("password2"))->text()) {
        m_prompter.error(this, m_texts(QStringLiteral("s_check")));
        return;
    }
    // The mismatch check comes first. After it, a new account must have a password, while an
    // edited one may leave both edits empty.
    if (m_isNew && password.isEmpty()) {
        m_prompter.error(this, m_texts(QStringLiteral("s_needpassword")));
        return;
    }
    // Empty means keep: Save gets nullopt instead of a password.
    const std::optional<QString> newPassword =
        password.isEmpty() ? std::nullopt : std::optional<QString>(password);
    QString error;
    // On failure Save fills error, and the dialog stays open with what was typed.
    if (!m_save(collect(), newPassword, &error)) {
        m_prompter.error(this, error);
        return;
    }
    accept();
}

}  // namespace kro::server
