#include "client/windows/OptionsDialog.h"

#include <QCheckBox>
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
#include "ui/DialogButtons.h"

namespace kro::client {
namespace {

struct OptionBox {
    const char* key;
    const char* text;
    const char* fallback;
};

// Page by page, the check boxes and the keys they stand for, with the keys' defaults.
const OptionBox kGeneral[] = {{setting::kRemPasswd, "s_rempass", "0"},
                            {setting::kAutoLog, "s_autolog", "0"},
                            {setting::kNotiLogin, "s_loginnotify", "1"},
                            {setting::kNotiLogout, "s_logoutnotify", "1"}};
const OptionBox kMessage[] = {{setting::kPopMsg, "s_popmsg", "1"},
                            {setting::kNotifyMsg, "s_notify", "1"},
                            {setting::kEnterSend, "s_entersend", "1"}};
const OptionBox kFiles[] = {{setting::kAutoRecFile, "s_autorecfile", "0"},
                          {setting::kAutoCloseFile, "s_autoclosefile", "0"},
                          {setting::kAutoOpenDic, "s_autoopendic", "0"}};
const OptionBox kOther[] = {{setting::kTopWin, "s_top", "0"},
                          {setting::kMinRun, "s_minrun", "0"},
                          {setting::kChgStatus, "s_chgstatus", "1"}};

template <std::size_t N>
const OptionBox* find(const OptionBox (&options)[N], const QString& key) {
    for (const auto& option : options) {
        if (key == QLatin1String(option.key)) return &option;
    }
    return nullptr;
}

const OptionBox& optionOf(const QString& key) {
    for (const OptionBox* option : {find(kGeneral, key), find(kMessage, key), find(kFiles, key), find(kOther, key)}) {
        if (option) return *option;
    }
    static const OptionBox none{"", "", "0"};
    return none;
}

}  // namespace

// Received files go where the desktop keeps downloads: the program's own folder is usually not
// writable on Linux.
QString defaultReceiveFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)).filePath(QStringLiteral("Incoming Files"));
}

OptionsDialog::OptionsDialog(QWidget* parent, LocalStore& store, const QString& userId)
    : QDialog(parent),
      m_store(store),
      m_userId(userId),
      m_texts(QStringLiteral(":/lang/ClientSettingFrm.tsv")),
      m_folder(new QLineEdit),
      m_leaveMinutes(new QSpinBox) {
    setWindowTitle(m_texts(QStringLiteral("s_caption")));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    const auto page = [this](const auto& options) {
        auto* widget = new QWidget;
        auto* layout = new QVBoxLayout(widget);
        for (const auto& option : options) layout->addWidget(addBox(option.key, option.text));
        return std::make_pair(widget, layout);
    };
    auto* tabs = new QTabWidget;
    tabs->addTab(page(kGeneral).first, m_texts(QStringLiteral("s_general")));
    tabs->addTab(page(kMessage).first, m_texts(QStringLiteral("s_message")));
    auto [files, filesLayout] = page(kFiles);
    auto* pick = new QPushButton(QStringLiteral("..."));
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
    otherLayout->removeWidget(box(setting::kChgStatus));
    idleRow->addWidget(box(setting::kChgStatus));
    idleRow->addWidget(m_leaveMinutes);
    idleRow->addWidget(new QLabel(m_texts(QStringLiteral("s_minutes"))));
    idleRow->addStretch();
    otherLayout->addLayout(idleRow);
    connect(box(setting::kChgStatus), &QCheckBox::toggled, m_leaveMinutes, &QSpinBox::setEnabled);
    tabs->addTab(other, m_texts(QStringLiteral("s_other")));

    auto* buttons = translatedButtons(QDialogButtonBox::Save | QDialogButtonBox::Cancel, m_texts);
    connect(buttons, &QDialogButtonBox::accepted, this, &OptionsDialog::okClicked);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addWidget(buttons);
    prepareToShow();
}

QCheckBox* OptionsDialog::addBox(const char* key, const char* textKey) {
    auto* check = new QCheckBox(m_texts(QString::fromLatin1(textKey)));
    m_boxes.insert(QString::fromLatin1(key), check);
    return check;
}

void OptionsDialog::prepareToShow() {
    for (auto entry = m_boxes.cbegin(); entry != m_boxes.cend(); ++entry) {
        const QString value = m_store.readSetting(m_userId, entry.key(), QString::fromLatin1(optionOf(entry.key()).fallback));
        entry.value()->setChecked(value == QLatin1String("1"));
    }
    QString folder = m_store.readSetting(m_userId, QString::fromLatin1(setting::kRevDic), defaultReceiveFolder());
    if (!QFileInfo(folder).isDir()) {
        QDir().mkpath(folder);
        m_store.writeSetting(m_userId, QString::fromLatin1(setting::kRevDic), folder);
    }
    m_folder->setText(folder);
    m_leaveMinutes->setValue(m_store.readSetting(m_userId, QString::fromLatin1(setting::kLeaveMin), "5").toInt());
    m_leaveMinutes->setEnabled(box(setting::kChgStatus)->isChecked());
}

void OptionsDialog::okClicked() {
    for (auto entry = m_boxes.cbegin(); entry != m_boxes.cend(); ++entry) {
        m_store.writeSetting(m_userId, entry.key(), entry.value()->isChecked() ? "1" : "0");
    }
    if (box(setting::kChgStatus)->isChecked()) {
        m_store.writeSetting(m_userId, QString::fromLatin1(setting::kLeaveMin), QString::number(m_leaveMinutes->value()));
    }
    // A folder that does not exist is not kept: the next read brings the default back.
    const QString folder = m_folder->text().trimmed();
    m_store.writeSetting(m_userId, QString::fromLatin1(setting::kRevDic), QFileInfo(folder).isDir() ? folder : QString(""));
    if (!box(setting::kRemPasswd)->isChecked()) m_store.removeSetting(m_userId, QString::fromLatin1(setting::kPasswd));
    accept();
}

}  // namespace kro::client
