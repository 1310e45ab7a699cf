#pragma once

#include <QDialog>

#include <utility>
#include <vector>

#include "client/core/Setting.h"

#include "ui/TranslationTable.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace kro::client {

class LocalStore;

// The folder for received files when the user has not chosen one.
QString defaultReceiveFolder();
// The user's receiving folder (the default when none is set), made when missing, and stored.
QString receiveFolder(LocalStore& store, const QString& userId);

// "Options": the user's settings on four pages, read when shown and written by "Save". The
// desktop's autostart entry is one of them, but it belongs to the desktop account, not the user.
class OptionsDialog : public QDialog {
    Q_OBJECT
public:
    // password: the one signed in with, stored when it is to be remembered.
    OptionsDialog(QWidget* parent, LocalStore& store, const QString& userId, const QString& password);

    // The check box of an option.
    QCheckBox* box(const FlagSetting& setting) const;
    QLineEdit* receiveFolderEdit() const { return m_folder; }
    QSpinBox* idleMinutesBox() const { return m_leaveMinutes; }
    QCheckBox* autostartBox() const { return m_autostart; }
    // Why the autostart entry could not be changed; hidden while there is no problem.
    QLabel* autostartProblem() const { return m_autostartProblem; }

public Q_SLOTS:
    void prepareToShow();
    void okClicked();

private:
    QCheckBox* addBox(const FlagSetting& setting, const char* textKey);
    bool applyAutostart();

    LocalStore& m_store;
    QString m_userId;
    QString m_password;
    TranslationTable m_texts;
    std::vector<std::pair<const FlagSetting*, QCheckBox*>> m_boxes;
    QLineEdit* m_folder;
    QSpinBox* m_leaveMinutes;
    QCheckBox* m_autostart;
    QLabel* m_autostartProblem;
};

}  // namespace kro::client
