#pragma once

#include <QDialog>
#include <QMap>

#include "ui/TranslationTable.h"

class QCheckBox;
class QLineEdit;
class QSpinBox;

namespace kro::client {

class LocalStore;

// The folder for received files when the user has not chosen one.
QString defaultReceiveFolder();

// "Options": the user's settings on four pages, read when shown and written by "Save".
class OptionsDialog : public QDialog {
    Q_OBJECT
public:
    OptionsDialog(QWidget* parent, LocalStore& store, const QString& userId);

    QCheckBox* box(const char* key) const { return m_boxes.value(QString::fromLatin1(key)); }
    QLineEdit* edtDic() const { return m_folder; }
    QSpinBox* spedtFen() const { return m_leaveMinutes; }

public Q_SLOTS:
    void prepareToShow();
    void okClicked();

private:
    QCheckBox* addBox(const char* key, const char* textKey);

    LocalStore& m_store;
    QString m_userId;
    TranslationTable m_texts;
    QMap<QString, QCheckBox*> m_boxes;
    QLineEdit* m_folder;
    QSpinBox* m_leaveMinutes;
};

}  // namespace kro::client
