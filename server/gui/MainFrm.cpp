/*
 * Main server window: tabs for server control, configuration and log, active connections,
 * departments and users, plus menus and a tray icon, all driving a ServerController. Controller
 * signals feed the log and the ActiveUsersModel; the online count follows that model's row
 * signals. FormCreate must run after construction: it opens the controller, loads its config into
 * the fields, starts the server and fills the directory grids from the store. Directory changes go
 * through dialogs whose callbacks call the store, and each one ends with refreshDirectory
 * rebuilding both grids. Closing while the server runs only hides the window, unless the tray's
 * exit was used.
 */
#include "server/gui/MainFrm.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

#include "protocol/WireTexts.h"
#include "server/core/LocalAddresses.h"
#include "server/gui/AboutFrm.h"
#include "server/gui/ActiveUsersModel.h"
#include "server/gui/DelDeptFrm.h"
#include "server/gui/GroupFrm.h"
#include "server/gui/ServerController.h"
#include "server/gui/UserFrm.h"
#include "ui/TrayIcon.h"

namespace kro {
namespace {

// The values are tab indices in the order the constructor adds the tabs, and ServerSubTab matches
// m_serverTabs. Reordering the addTab calls means updating these.
enum Tab { ServerTab, ActiveUsersTab, DepartmentTab, UsersTab };
enum ServerSubTab { ConfigurationTab, LogsTab };

// Users grid: the caption key of each column.
constexpr const char* kUserColumns[] = {"s_username", "s_firstname", "s_lastname", "s_dept",  "s_gender",
                                        "s_Jobtitle", "s_email",     "s_address",  "s_postcode", "s_Cellular",
                                        "s_phone",    "s_state",     "s_city",     "s_disable", "s_fax",
                                        "s_birthday", "s_remark"};

// Cells come out in kUserColumns order, so a new column needs an entry in both; disabled is
// written as the text True or False.
QStringList userCells(const UserAccount& u) {
    return {u.userLog, u.firstName, u.lastName, u.deptName, u.gender, u.jobTitle, u.email, u.address, u.postCode,
            u.handSet, u.phone, u.state, u.city, u.disabled ? QStringLiteral("True") : QStringLiteral("False"), u.fax,
            u.birthday, u.remark};
}

// receiver is cast to TfrmMain, so only this window is passed as receiver.
QPushButton* button(const QString& text, QObject* receiver, void (TfrmMain::*slot)()) {
    auto* b = new QPushButton(text);
    QObject::connect(b, &QPushButton::clicked, static_cast<TfrmMain*>(receiver), slot);
    return b;
}

// Single-row selection lets currentRow take the first selected row as the one the user chose.
QTableView* readOnlyGrid(QAbstractItemModel* model) {
    auto* view = new QTableView;
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->hide();
    return view;
}

}  // namespace

TfrmMain::TfrmMain(ServerController& controller, Prompter& prompter)
    : m_controller(controller), m_prompter(prompter), m_texts(QStringLiteral(":/lang/ServerMainFrm.tsv")) {
    setWindowTitle(m_texts(QStringLiteral("s_title")));
    setWindowIcon(QIcon(QStringLiteral(":/images/server.svg")));
    m_tabs = new QTabWidget;
    m_tabs->addTab(buildServerTab(), m_texts(QStringLiteral("s_tabserver")));
    m_tabs->addTab(buildActiveUsersTab(), m_texts(QStringLiteral("s_tabactive")));
    m_tabs->addTab(buildDepartmentTab(), m_texts(QStringLiteral("s_tabdept")));
    m_tabs->addTab(buildUsersTab(), m_texts(QStringLiteral("s_tabusers")));
    setCentralWidget(m_tabs);
    m_status = new QLabel(m_texts(QStringLiteral("s_status")));
    statusBar()->addWidget(m_status);
    buildMenus();
    resize(760, 520);

    // These connections come after the tabs are built, because m_activeUsers is created in
    // buildActiveUsersTab.
    connect(&m_controller, &ServerController::logged, this, &TfrmMain::appendLog);
    connect(&m_controller, &ServerController::rowAdded, m_activeUsers, &ActiveUsersModel::add);
    connect(&m_controller, &ServerController::rowUpdated, m_activeUsers, &ActiveUsersModel::update);
    connect(&m_controller, &ServerController::rowRemoved, m_activeUsers, &ActiveUsersModel::remove);
    connect(&m_controller, &ServerController::cleared, m_activeUsers, &ActiveUsersModel::clear);
    // The count is read back from the model on every insert, removal or reset, so clearing shows
    // "0".
    const auto count = [this] { m_onlineCount->setText(QString::number(m_activeUsers->rowCount())); };
    connect(m_activeUsers, &QAbstractItemModel::rowsInserted, this, count);
    connect(m_activeUsers, &QAbstractItemModel::rowsRemoved, this, count);
    connect(m_activeUsers, &QAbstractItemModel::modelReset, this, count);
    // Needs m_start from buildServerTab and m_startAction from buildMenus, so it runs last.
    showRunning(false);
}

TfrmMain::~TfrmMain() = default;

QWidget* TfrmMain::buildServerTab() {
    m_start = button(m_texts(QStringLiteral("s_start")), this, &TfrmMain::btnServerUpClick);
    m_stop = button(m_texts(QStringLiteral("s_stop")), this, &TfrmMain::btnServerStopClick);
    m_addresses = new QLabel;
    auto* tools = new QHBoxLayout;
    tools->addWidget(m_start);
    tools->addWidget(m_stop);
    tools->addSpacing(20);
    tools->addWidget(new QLabel(m_texts(QStringLiteral("s_serveraddress"))));
    tools->addWidget(m_addresses);
    tools->addStretch();

    auto* configuration = new QWidget;
    auto* form = new QFormLayout(configuration);
    // The key order fixes the m_ports indices: 0 TCP, 1 FTP, 2 UDP; ReadConfig and ApplyPorts use
    // the same indices.
    const char* portKeys[] = {"s_tcpport", "s_ftpport", "s_udpport"};
    for (int i = 0; i < 3; ++i) {
        m_ports[i] = new QLineEdit;
        m_ports[i]->setMaximumWidth(90);
        form->addRow(m_texts(QString::fromLatin1(portKeys[i])), m_ports[i]);
    }
    m_fileLimit = new QCheckBox(m_texts(QStringLiteral("s_filelimit")));
    m_fileSize = new QSpinBox;
    // The limit field only accepts 1 to 1000; ReadConfig overwrites this starting value.
    m_fileSize->setRange(1, 1000);
    m_fileSize->setValue(3);
    // ReadConfig also sets the enabled state directly, because setChecked emits toggled only when
    // the state changes.
    connect(m_fileLimit, &QCheckBox::toggled, m_fileSize, &QSpinBox::setEnabled);
    auto* limit = new QHBoxLayout;
    limit->addWidget(m_fileLimit);
    limit->addWidget(m_fileSize);
    limit->addWidget(new QLabel(m_texts(QStringLiteral("s_mbupload"))));
    limit->addStretch();
    form->addRow(limit);
    m_encrypt = new QCheckBox(m_texts(QStringLiteral("s_encrypt")));
    m_encrypt->setChecked(true);
    form->addRow(m_encrypt);
    m_folder = new QLineEdit;
    m_folder->setVisible(false);  // the upload folder is set in config.ini
    form->addRow(m_folder);
    auto* note = new QLabel(m_texts(QStringLiteral("s_note")));
    // The object name lets the style sheet select this label.
    note->setObjectName(QStringLiteral("note"));
    note->setWordWrap(true);
    form->addRow(note);

    auto* logs = new QWidget;
    auto* logLayout = new QVBoxLayout(logs);
    m_log = new QPlainTextEdit;
    m_log->setReadOnly(true);
    auto* clear = new QPushButton(m_texts(QStringLiteral("s_clear")));
    // This empties only the on-screen log.
    connect(clear, &QPushButton::clicked, m_log, &QPlainTextEdit::clear);
    logLayout->addWidget(clear, 0, Qt::AlignLeft);
    logLayout->addWidget(m_log);

    m_serverTabs = new QTabWidget;
    m_serverTabs->addTab(configuration, m_texts(QStringLiteral("s_tabconfig")));
    m_serverTabs->addTab(logs, m_texts(QStringLiteral("s_tablogs")));
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(tools);
    layout->addWidget(m_serverTabs);
    return page;
}

QWidget* TfrmMain::buildActiveUsersTab() {
    // The view shows the sorting proxy, so view rows are proxy rows and must be mapped back to the
    // model.
    m_activeUsers = new ActiveUsersModel(m_texts, this);
    m_activeSorted = new QSortFilterProxyModel(this);
    m_activeSorted->setSourceModel(m_activeUsers);
    m_activeView = readOnlyGrid(m_activeSorted);
    m_activeView->setSortingEnabled(true);
    m_activeView->sortByColumn(ActiveUsersModel::UserName, Qt::AscendingOrder);
    // One width per ActiveUsersModel column; the loop runs to ColumnCount, so this array must grow
    // with the model.
    const int widths[] = {100, 100, 150, 90, 120};
    for (int i = 0; i < ActiveUsersModel::ColumnCount; ++i) m_activeView->setColumnWidth(i, widths[i]);
    m_onlineCount = new QLabel(QStringLiteral("0"));
    auto* tools = new QHBoxLayout;
    tools->addWidget(button(m_texts(QStringLiteral("s_disconnectbtn")), this, &TfrmMain::btnDisconnectClick));
    tools->addStretch();
    tools->addWidget(new QLabel(m_texts(QStringLiteral("s_online"))));
    tools->addWidget(m_onlineCount);
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(tools);
    layout->addWidget(m_activeView);
    return page;
}

QWidget* TfrmMain::buildDepartmentTab() {
    // One column; each item's default user-role data holds the department's rights string, read
    // back in btnEditDeptClick.
    m_departments = new QStandardItemModel(0, 1, this);
    m_departments->setHorizontalHeaderLabels({m_texts(QStringLiteral("s_dept"))});
    m_departmentView = readOnlyGrid(m_departments);
    m_departmentView->horizontalHeader()->setStretchLastSection(true);
    auto* tools = new QHBoxLayout;
    tools->addWidget(button(m_texts(QStringLiteral("s_add")), this, &TfrmMain::btnAddDeptClick));
    tools->addWidget(button(m_texts(QStringLiteral("s_edit")), this, &TfrmMain::btnEditDeptClick));
    tools->addWidget(button(m_texts(QStringLiteral("s_delete")), this, &TfrmMain::btnDelDeptClick));
    tools->addStretch();
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(tools);
    layout->addWidget(m_departmentView);
    return page;
}

QWidget* TfrmMain::buildUsersTab() {
    // The column count comes from kUserColumns, matching the captions and userCells.
    m_users = new QStandardItemModel(0, static_cast<int>(std::size(kUserColumns)), this);
    QStringList captions;
    for (const char* key : kUserColumns) captions << m_texts(QString::fromLatin1(key));
    m_users->setHorizontalHeaderLabels(captions);
    m_userView = readOnlyGrid(m_users);
    auto* tools = new QHBoxLayout;
    tools->addWidget(button(m_texts(QStringLiteral("s_add")), this, &TfrmMain::btnAddUserClick));
    tools->addWidget(button(m_texts(QStringLiteral("s_edit")), this, &TfrmMain::btnEditUserClick));
    tools->addWidget(button(m_texts(QStringLiteral("s_delete")), this, &TfrmMain::btnDelUserClick));
    tools->addStretch();
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(tools);
    layout->addWidget(m_userView);
    return page;
}

void TfrmMain::buildMenus() {
    auto* file = menuBar()->addMenu(m_texts(QStringLiteral("s_file")));
    // The menu actions share slots with the buttons, and showRunning toggles both.
    m_startAction = file->addAction(m_texts(QStringLiteral("s_startserver")), this, &TfrmMain::btnServerUpClick);
    m_stopAction = file->addAction(m_texts(QStringLiteral("s_stopservermenu")), this, &TfrmMain::btnServerStopClick);
    file->addSeparator();
    file->addAction(m_texts(QStringLiteral("s_exit")), this, &QWidget::close);
    auto* view = menuBar()->addMenu(m_texts(QStringLiteral("s_view")));
    // A subTab of -1 leaves the server page's inner tab as it is.
    const auto show = [this](int tab, int subTab) {
        m_tabs->setCurrentIndex(tab);
        if (subTab >= 0) m_serverTabs->setCurrentIndex(subTab);
    };
    view->addAction(m_texts(QStringLiteral("s_tabconfig")), this, [show] { show(ServerTab, ConfigurationTab); });
    view->addAction(m_texts(QStringLiteral("s_tabdept")), this, [show] { show(DepartmentTab, -1); });
    view->addAction(m_texts(QStringLiteral("s_tabusers")), this, [show] { show(UsersTab, -1); });
    view->addAction(m_texts(QStringLiteral("s_viewactive")), this, [show] { show(ActiveUsersTab, -1); });
    view->addAction(m_texts(QStringLiteral("s_tablogs")), this, [show] { show(ServerTab, LogsTab); });
    auto* help = menuBar()->addMenu(m_texts(QStringLiteral("s_help")));
    help->addAction(m_texts(QStringLiteral("s_content")), this, &TfrmMain::showHelp);
    help->addAction(m_texts(QStringLiteral("s_about")), this, [this] { TfrmAbout(this).exec(); });

    // The tray's exit entry calls N30Click; changeEvent asks the tray whether it is available
    // before hiding.
    m_tray = new TrayIcon(this, m_texts(QStringLiteral("s_apptitle")), m_texts(QStringLiteral("s_showhide")),
                          m_texts(QStringLiteral("s_exit")), [this] { N30Click(); });
}

// Returns false after showing the error, leaving the fields untouched. ReadConfig must come before
// the start, because ApplyPorts reads the port fields.
bool TfrmMain::FormCreate() {
    QString error;
    if (!m_controller.open(&error)) {
        m_prompter.error(this, error);
        return false;
    }
    ReadConfig(m_controller.config());
    btnServerUpClick();
    refreshDirectory();
    return true;
}

void TfrmMain::ReadConfig(const ServerConfig& config) {
    // The copy is the base ApplyPorts builds on, so fields this window doesn't edit keep their
    // values.
    m_config = config;
    m_ports[0]->setText(QString::number(config.tcpPort));
    m_ports[1]->setText(QString::number(config.ftpPort));
    m_ports[2]->setText(QString::number(config.udpPort));
    m_folder->setText(config.tempDic);
    m_fileLimit->setChecked(config.limitFileTrans);
    m_fileSize->setEnabled(config.limitFileTrans);
    m_fileSize->setValue(config.limitFileSize);
    m_encrypt->setChecked(config.encryptMsg);
}

QLineEdit* TfrmMain::portEdit(int which) const { return m_ports[which]; }

// Returns nullopt after reporting the first bad port. "70000" fails the range check, "abc" fails
// the parse, and " 8080 " passes because the text is trimmed.
std::optional<ServerConfig> TfrmMain::ApplyPorts() {
    ServerConfig config = m_config;
    std::uint16_t* ports[] = {&config.tcpPort, &config.ftpPort, &config.udpPort};
    for (int i = 0; i < 3; ++i) {
        bool number = false;
        const int port = m_ports[i]->text().trimmed().toInt(&number);
        if (!number || port < 0 || port > 65535) {
            m_prompter.error(this, m_texts(QStringLiteral("s_badport")).arg(m_ports[i]->text()));
            return std::nullopt;
        }
        *ports[i] = static_cast<std::uint16_t>(port);
    }
    // The hidden folder field is copied back, so the configured folder round-trips.
    config.tempDic = m_folder->text();
    config.limitFileTrans = m_fileLimit->isChecked();
    config.limitFileSize = m_fileSize->value();
    config.encryptMsg = m_encrypt->isChecked();
    return config;
}

void TfrmMain::btnServerUpClick() {
    // Returns at once if the server is running, so a second start from the menu or button does
    // nothing.
    if (m_controller.running()) return;
    const auto config = ApplyPorts();
    if (!config) return;
    QString error;
    if (!m_controller.start(*config, &error)) {
        // A failed start is logged with a timestamp, not shown in a dialog, and the controls
        // return to the stopped state.
        appendLog(QString::fromStdString(currentDateTimeText()) + m_texts(QStringLiteral("s_startfailed")).arg(error));
        showRunning(false);
        return;
    }
    // The controller's config after the start becomes the new base for ApplyPorts.
    m_config = m_controller.config();
    m_encrypt->setChecked(m_config.encryptMsg);  // a failed conversion keeps the old setting
    showRunning(true);
}

void TfrmMain::btnServerStopClick() {
    if (!m_controller.running()) return;
    // The server stops only after the user confirms.
    if (m_prompter.question(this, m_texts(QStringLiteral("s_stopserver")))) StopServer();
}

void TfrmMain::StopServer() {
    m_controller.stop();
    showRunning(false);
}

// Addresses are listed only while running, joined by two spaces; stopped clears the label.
void TfrmMain::showRunning(bool running) {
    m_start->setEnabled(!running);
    m_startAction->setEnabled(!running);
    m_stop->setEnabled(running);
    m_stopAction->setEnabled(running);
    QStringList addresses;
    if (running) {
        for (const auto& address : LocalAddresses()) addresses << QString::fromStdString(address);
    }
    m_addresses->setText(addresses.join(QStringLiteral("  ")));
    m_status->setText(m_texts(running ? QStringLiteral("s_serverrun") : QStringLiteral("s_serverstop1")));
}

void TfrmMain::appendLog(const QString& line) { m_log->appendPlainText(line); }

// For the active grid this is a proxy row; -1 means nothing is selected.
int TfrmMain::currentRow(QTableView* view) const {
    const auto selected = view->selectionModel()->selectedRows();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void TfrmMain::btnDisconnectClick() {
    const int row = currentRow(m_activeView);
    if (row < 0) {
        m_prompter.information(this, m_texts(QStringLiteral("s_selusr")));
        return;
    }
    // The row is mapped through the proxy because sorting reorders rows: view row 0 may be model
    // row 3.
    const int sourceRow = m_activeSorted->mapToSource(m_activeSorted->index(row, 0)).row();
    if (m_prompter.question(this, m_texts(QStringLiteral("s_suredis")))) {
        m_controller.disconnect(m_activeUsers->connectionAt(sourceRow));
    }
}

// Does nothing without a store. Otherwise both grids are cleared and rebuilt, which drops the
// selection. Each user row keeps its rights on the first cell.
void TfrmMain::refreshDirectory() {
    ServerStore* store = m_controller.store();
    if (!store) return;
    m_departments->setRowCount(0);
    for (const auto& department : store->listDepartments()) {
        auto* item = new QStandardItem(department.name);
        item->setData(department.rights);
        m_departments->appendRow(item);
    }
    m_users->setRowCount(0);
    for (const auto& user : store->listUsers()) {
        QList<QStandardItem*> row;
        for (const QString& cell : userCells(user)) row << new QStandardItem(cell);
        row.first()->setData(user.rights);
        m_users->appendRow(row);
    }
}

void TfrmMain::btnAddDeptClick() {
    ServerStore* store = m_controller.store();
    // The dialog calls the store on OK; the grids are reloaded only when it was accepted.
    TfrmGroup dialog(this, m_prompter, [store](const QString& name, const QString& rights, QString* error) {
        return store->addDepartment(name, rights, error);
    });
    if (dialog.exec() == QDialog::Accepted) refreshDirectory();
}

void TfrmMain::btnEditDeptClick() {
    const int row = currentRow(m_departmentView);
    if (row < 0) return;
    const QString name = m_departments->item(row)->text();
    ServerStore* store = m_controller.store();
    // The old name is captured, so a rename updates the record it was opened for.
    TfrmGroup dialog(this, m_prompter, [store, name](const QString& newName, const QString& rights, QString* error) {
        return store->updateDepartment(name, newName, rights, error);
    });
    // Called after construction to replace the dialog's starting name and rights.
    dialog.setDepartment(name, m_departments->item(row)->data().toString());
    if (dialog.exec() == QDialog::Accepted) refreshDirectory();
}

void TfrmMain::btnDelDeptClick() {
    const int row = currentRow(m_departmentView);
    // The user confirms before the department's users are checked.
    if (row < 0 || !m_prompter.question(this, m_texts(QStringLiteral("s_sure")))) return;
    const QString name = m_departments->item(row)->text();
    ServerStore* store = m_controller.store();
    const auto users = store->listUsers();
    // With no users, the department is deleted directly with nullopt; otherwise the dialog asks
    // whether to move or delete them.
    const bool hasUsers = std::any_of(users.begin(), users.end(), [&](const UserAccount& u) { return u.deptName == name; });
    QString error;
    if (!hasUsers) {
        if (!store->deleteDepartment(name, std::nullopt, &error)) m_prompter.error(this, error);
    } else {
        QStringList others;
        for (const auto& department : store->listDepartments()) {
            // The department being removed is left out of the move targets.
            if (department.name != name) others << department.name;
        }
        TfrmDelDept(this, m_prompter, others, [store, name](const std::optional<QString>& moveTo, QString* failure) {
            return store->deleteDepartment(name, moveTo, failure);
        }).exec();
    }
    // Runs even after a cancel or failure, so the grids always reflect the store.
    refreshDirectory();
}

void TfrmMain::btnAddUserClick() {
    ServerStore* store = m_controller.store();
    QMap<QString, QString> departments;
    // The user dialog gets each department name mapped to its rights string.
    for (const auto& department : store->listDepartments()) departments.insert(department.name, department.rights);
    TfrmUser dialog(this, m_prompter, departments, true,
                    [store](const UserAccount& user, const std::optional<QString>& password, QString* error) {
                        // A nullopt password reaches the store as an empty string.
                        return store->addUser(user, password.value_or(QString()), error);
                    });
    if (dialog.exec() == QDialog::Accepted) refreshDirectory();
}

void TfrmMain::btnEditUserClick() {
    const int row = currentRow(m_userView);
    if (row < 0) return;
    ServerStore* store = m_controller.store();
    const auto users = store->listUsers();
    // The user is found by the first column's login in a fresh listing; if it is gone, nothing
    // opens.
    const QString userLog = m_users->item(row, 0)->text();
    const auto user = std::find_if(users.begin(), users.end(), [&](const UserAccount& u) { return u.userLog == userLog; });
    if (user == users.end()) return;
    QMap<QString, QString> departments;
    for (const auto& department : store->listDepartments()) departments.insert(department.name, department.rights);
    TfrmUser dialog(this, m_prompter, departments, false,
                    [store, userLog](const UserAccount& changed, const std::optional<QString>& password, QString* error) {
                        // The update is keyed by the login the dialog opened with, and the
                        // optional password is passed through unchanged.
                        return store->updateUser(userLog, changed, password, error);
                    });
    dialog.setUser(*user);
    if (dialog.exec() == QDialog::Accepted) refreshDirectory();
}

void TfrmMain::btnDelUserClick() {
    const int row = currentRow(m_userView);
    if (row < 0 || !m_prompter.question(this, m_texts(QStringLiteral("s_sure")))) return;
    QString error;
    // Deletes by the first column's login; the grids are reloaded whether or not it worked.
    if (!m_controller.store()->deleteUser(m_users->item(row, 0)->text(), &error)) m_prompter.error(this, error);
    refreshDirectory();
}

void TfrmMain::showHelp() {
    // The help page is copied out of the resources so the desktop's browser can open it.
    const QString path = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                             .filePath(QStringLiteral("kro-server-help.html"));
    // QFile::copy won't overwrite an existing file, so any earlier copy is removed first.
    QFile::remove(path);
    QFile::copy(QStringLiteral(":/help/server.html"), path);
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

// Exit from the tray: after confirming, this stops the server and sets m_trayExit, so closeEvent
// closes without asking again.
void TfrmMain::N30Click() {
    if (!m_prompter.question(this, m_texts(QStringLiteral("s_stopserver")))) return;
    StopServer();
    m_trayExit = true;
    close();
}

// While the services run, closing only hides the window: the server keeps serving from the tray.
void TfrmMain::closeEvent(QCloseEvent* event) {
    // The tray exit was already confirmed, so this closes and emits closed straight away.
    if (m_trayExit) {
        event->accept();
        Q_EMIT closed();
        return;
    }
    // Answering no keeps the window as it is.
    if (!m_prompter.question(this, m_texts(QStringLiteral("s_Closeserver")))) {
        event->ignore();
        return;
    }
    // Here closed is not emitted, because the window stays alive, hidden.
    if (m_controller.running()) {
        event->ignore();
        hide();
        return;
    }
    event->accept();
    Q_EMIT closed();
}

void TfrmMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // This hides on minimize only when the tray can bring the window back; otherwise it stays
    // minimized.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && m_tray->available()) hide();
}

}  // namespace kro
