#pragma once

#include <QDialog>
#include <QMap>

#include "client/session/ContactDirectory.h"
#include "ui/Prompter.h"
#include "ui/TranslationTable.h"

class QComboBox;
class QLineEdit;
class QStackedWidget;

namespace kro {

class TdmMain;

namespace client {

// "User Details": the own details (editable, sent as "chginfo"), another user's details (read
// only) or the password change (sent as "chgpass"). The server's echo confirms a change.
class TfrmUser : public QDialog {
    Q_OBJECT
public:
    enum class Mode { OwnDetails, OtherDetails, Password };

    TfrmUser(QWidget* parent, TdmMain& dm, Prompter& prompter, Mode mode, const TUser* user = nullptr);

    QLineEdit* edit(const QString& field) const { return m_edits.value(field); }
    QComboBox* cbbGender() const { return m_gender; }

public Q_SLOTS:
    void btnOkClick();

private:
    QWidget* buildDetailsPage(const TUser* user);
    QWidget* buildPasswordPage();
    QLineEdit* addEdit(const QString& field, const QString& value = {});
    void sendDetails();
    void sendPassword();

    TdmMain& m_dm;
    Prompter& m_prompter;
    Mode m_mode;
    TranslationTable m_texts;
    QMap<QString, QLineEdit*> m_edits;
    QComboBox* m_gender = nullptr;
};

}  // namespace client
}  // namespace kro
