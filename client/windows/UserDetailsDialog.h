#pragma once

#include <QDialog>
#include <QMap>

#include "client/core/ContactDirectory.h"
#include "ui/Prompter.h"
#include "ui/TranslationTable.h"

class QComboBox;
class QLineEdit;
class QStackedWidget;

namespace kro::client {

class ClientSession;

// "User Details": the own details (editable, sent as "chginfo"), another user's details (read
// only) or the password change (sent as "chgpass"). The server's echo confirms a change.
class UserDetailsDialog : public QDialog {
    Q_OBJECT
public:
    enum class Mode { OwnDetails, OtherDetails, Password };

    UserDetailsDialog(QWidget* parent, ClientSession& session, Prompter& prompter, Mode mode,
                      const DirectoryUser* user = nullptr);

    QLineEdit* edit(const QString& field) const { return m_edits.value(field); }
    QComboBox* cbbGender() const { return m_gender; }

public Q_SLOTS:
    void okClicked();

private:
    QWidget* buildDetailsPage(const DirectoryUser* user);
    QWidget* buildPasswordPage();
    QLineEdit* addEdit(const QString& field, const QString& value = {});
    void sendDetails();
    void sendPassword();

    ClientSession& m_session;
    Prompter& m_prompter;
    Mode m_mode;
    TranslationTable m_texts;
    QMap<QString, QLineEdit*> m_edits;
    QComboBox* m_gender = nullptr;
};

}  // namespace kro::client
