/*
 * Builds the options pages from tables that pair a check box's text key with a stored setting.
 * addBox records each box with its setting's address in m_boxes, which prepareToShow reads to load
 * the stored values and okClicked reads to write them back. The autostart box is kept apart:
 * applyAutostart changes the desktop entry, and it must succeed before anything else is saved. The
 * receive-folder helpers supply the default folder, create it and store it.
 */
#include "client/windows/OptionsDialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QVBoxLayout>

#include "client/core/LocalStore.h"
#include "client/platform/AutostartEntry.h"
#include "ui/DialogButtons.h"

namespace kro::client {
namespace {

// Holds the setting by reference, so addBox can keep its address and box() can find it again by
// comparing addresses.
struct OptionBox {
    const FlagSetting& setting;
    const char* text;
};

// Page by page, the check boxes and the options they stand for.
const OptionBox kGeneral[] = {{Setting::kRemPasswd, "s_rempass"},
                              {Setting::kAutoLog, "s_autolog"},
                              {Setting::kNotiLogin, "s_loginnotify"},
                              {Setting::kNotiLogout, "s_logoutnotify"}};
const OptionBox kMessage[] = {{Setting::kPopMsg, "s_popmsg"},
                              {Setting::kNotifyMsg, "s_notify"},
                              {Setting::kEnterSend, "s_entersend"}};
const OptionBox kFiles[] = {{Setting::kAutoRecFile, "s_autorecfile"},
                            {Setting::kAutoCloseFile, "s_autoclosefile"},
                            {Setting::kAutoOpenDic, "s_autoopendic"}};
// The constructor moves the kChgStatus box out of this page's column into the idle-minutes row.
const OptionBox kOther[] = {{Setting::kTopWin, "s_top"}, {Setting::kMinRun, "s_minrun"}, {Setting::kChgStatus, "s_chgstatus"}};

}  // namespace

// Received files go where the desktop keeps downloads: the program's own folder is usually not
// writable on Linux.
QString defaultReceiveFolder() {
    // Only the path is built here; receiveFolder creates the folder.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)).filePath(QStringLiteral("Incoming Files"));
}

QString receiveFolder(LocalStore& store, const QString& userId) {
    QString folder = store.text(Setting::kRevDic, userId);
    if (folder.isEmpty()) folder = defaultReceiveFolder();
    if (!QFileInfo(folder).isDir()) QDir().mkpath(folder);
    // Writing back even an unchanged value means a default, once read, is stored as the user's
    // folder.
    store.setText(Setting::kRevDic, userId, folder);
    return folder;
}

OptionsDialog::OptionsDialog(QWidget* parent, LocalStore& store, const QString& userId, const QString& password)
    : QDialog(parent),
      m_store(store),
      m_userId(userId),
      m_password(password),
      m_texts(QStringLiteral(":/lang/ClientSettingFrm.tsv")),
      m_folder(new QLineEdit),
      m_leaveMinutes(new QSpinBox),
      m_autostart(new QCheckBox(m_texts(QStringLiteral("s_autostart")))),
      m_autostartProblem(new QLabel) {
    setWindowTitle(m_texts(QStringLiteral("s_caption")));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    // One check box per table entry; the layout is returned too, so a page can take more rows
    // below its boxes.
    const auto page = [this](const auto& options) {
        auto* widget = new QWidget;
        auto* layout = new QVBoxLayout(widget);
        for (const auto& option : options) layout->addWidget(addBox(option.setting, option.text));
        return std::make_pair(widget, layout);
    };
    auto* tabs = new QTabWidget;
    auto [general, generalLayout] = page(kGeneral);
    // The autostart box is not in m_boxes, since it has no per-user setting in the store.
    generalLayout->addWidget(m_autostart);
    m_autostartProblem->setWordWrap(true);
    // Plain text, so an error message from the system is never read as markup.
    m_autostartProblem->setTextFormat(Qt::PlainText);
    generalLayout->addWidget(m_autostartProblem);
    tabs->addTab(general, m_texts(QStringLiteral("s_general")));
    tabs->addTab(page(kMessage).first, m_texts(QStringLiteral("s_message")));
    auto [files, filesLayout] = page(kFiles);
    auto* pick = new QPushButton(QStringLiteral("..."));
    // A cancelled dialog returns an empty string, which leaves the old text in place.
    connect(pick, &QPushButton::clicked, this, [this] {
        const QString chosen = QFileDialog::getExistingDirectory(this, m_texts(QStringLiteral("s_selectfolder")), m_folder->text());
        if (!chosen.isEmpty()) m_folder->setText(chosen);
    });
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(m_folder);
    folderRow->addWidget(pick);
    filesLayout->addWidget(new QLabel(m_texts(QStringLiteral("s_folder"))));
    filesLayout->addLayout(folderRow);
    tabs->addTab(files, m_texts(QStringLiteral("s_filetransfer")));
    auto [other, otherLayout] = page(kOther);
    m_leaveMinutes->setRange(1, 999);
    auto* idleRow = new QHBoxLayout;
    // box() finds kChgStatus only because page(kOther) has just registered it; it moves to the
    // front of a row with the minutes box and its label.
    otherLayout->removeWidget(box(Setting::kChgStatus));
    idleRow->addWidget(box(Setting::kChgStatus));
    idleRow->addWidget(m_leaveMinutes);
    idleRow->addWidget(new QLabel(m_texts(QStringLiteral("s_minutes"))));
    idleRow->addStretch();
    otherLayout->addLayout(idleRow);
    // The minutes box is usable only while the option is on.
    connect(box(Setting::kChgStatus), &QCheckBox::toggled, m_leaveMinutes, &QSpinBox::setEnabled);
    tabs->addTab(other, m_texts(QStringLiteral("s_other")));

    auto* buttons = translatedButtons(QDialogButtonBox::Save | QDialogButtonBox::Cancel, m_texts);
    connect(buttons, &QDialogButtonBox::accepted, this, &OptionsDialog::okClicked);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addWidget(buttons);
    // Loads the stored values; being a public slot, it can be called again before each showing.
    prepareToShow();
}

QCheckBox* OptionsDialog::addBox(const FlagSetting& setting, const char* textKey) {
    auto* check = new QCheckBox(m_texts(QString::fromLatin1(textKey)));
    m_boxes.push_back({&setting, check});
    return check;
}

QCheckBox* OptionsDialog::box(const FlagSetting& setting) const {
    for (const auto& [option, check] : m_boxes) {
        if (option == &setting) return check;
    }
    // The callers here ask only for kChgStatus and kRemPasswd, both in the tables, so they use the
    // result unchecked.
    return nullptr;
}

void OptionsDialog::prepareToShow() {
    for (const auto& [setting, check] : m_boxes) check->setChecked(m_store.flag(*setting, m_userId));
    m_folder->setText(receiveFolder(m_store, m_userId));
    m_leaveMinutes->setValue(m_store.number(Setting::kLeaveMin, m_userId));
    // toggled fires only on a change, so the starting state of the minutes box has to be set here.
    m_leaveMinutes->setEnabled(box(Setting::kChgStatus)->isChecked());
    // Read from the desktop, not from the store, on every showing.
    m_autostart->setChecked(AutostartEntry::isOn());
    // Hides the reason left from an earlier failed Save.
    m_autostartProblem->hide();
}

void OptionsDialog::okClicked() {
    // When the entry cannot be changed, nothing is saved and the dialog stays open.
    if (!applyAutostart()) return;
    for (const auto& [setting, check] : m_boxes) m_store.setFlag(*setting, m_userId, check->isChecked());
    // With the option off, the minutes last stored are kept.
    if (box(Setting::kChgStatus)->isChecked()) m_store.setNumber(Setting::kLeaveMin, m_userId, m_leaveMinutes->value());
    // A folder that does not exist is not kept: the next read brings the default back.
    const QString folder = m_folder->text().trimmed();
    // Spaces around the path are dropped first, so " /tmp/in " is checked as "/tmp/in".
    m_store.setText(Setting::kRevDic, m_userId, QFileInfo(folder).isDir() ? folder : QString());
    // The password is passed together with whether it is to be remembered.
    m_store.rememberPassword(m_userId, m_password, box(Setting::kRemPasswd)->isChecked());
    accept();
}

// The entry changes only when the box does, so saving other options never rewrites it. On a
// failure the dialog stays open with the reason, and the box shows what the desktop has.
bool OptionsDialog::applyAutostart() {
    const bool wanted = m_autostart->isChecked();
    // An unchanged box leaves the desktop entry alone.
    if (wanted == AutostartEntry::isOn()) return true;
    // The entry's title comes from the main window's table.
    const TranslationTable programTexts(QStringLiteral(":/lang/ClientMainFrm.tsv"));
    const AutostartEntry entry(QCoreApplication::applicationFilePath(), programTexts(QStringLiteral("s_apptitle")),
                               QStringLiteral(":/images/client.svg"));
    QString error;
    // write creates the entry and remove deletes it; on failure either one fills error.
    if (wanted ? entry.write(&error) : AutostartEntry::remove(&error)) return true;
    // Puts the box back to what the desktop really has.
    m_autostart->setChecked(AutostartEntry::isOn());
    m_autostartProblem->setText(m_texts(QStringLiteral("s_autostartfail")) + QLatin1Char('\n') + error);
    m_autostartProblem->show();
    return false;
}

}  // namespace kro::client
