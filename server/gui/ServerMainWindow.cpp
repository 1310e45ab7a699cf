/*
 * Builds the server manager window: four tabs (server settings and log, live connections,
 * departments, users), a menu bar and a tray icon, all wired to ServerController's signals.
 * openAndStart must run after construction: it opens the store, shows the stored settings, starts
 * the services from what the form holds and fills the directory grids. Department and user changes
 * go through dialogs whose callbacks write to ServerStore, after which both grids are rebuilt from
 * the store. The connections grid is fed only by the controller's row signals. Closing while the
 * services run hides or minimizes the window unless the tray's exit asked for it.
 */
#include "server/gui/ServerMainWindow.h"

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
#include <QScreen>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

#include "protocol/WireTexts.h"
#include "server/core/LocalAddresses.h"
#include "server/gui/AboutDialog.h"
#include "server/gui/ActiveUsersModel.h"
#include "server/gui/DeleteDepartmentDialog.h"
#include "server/gui/DepartmentDialog.h"
#include "server/gui/GridColumns.h"
#include "server/gui/ServerController.h"
#include "server/gui/UserAccountDialog.h"
#include "ui/BringWindowToFront.h"
#include "ui/TrayIcon.h"

namespace kro::server {
namespace {

// These values must match the order of the addTab calls, because the View menu and tabShown
// compare against them.
enum Tab { ServerTab, ActiveUsersTab, DepartmentTab, UsersTab };
enum ServerSubTab { ConfigurationTab, LogsTab };

// This is an upper bound only: placeOnScreen shrinks it to the screen's available area.
constexpr QSize kPreferredSize(760, 520);

// Users grid: the caption key of each column.
constexpr const char* kUserColumns[] = {"s_username", "s_firstname", "s_lastname", "s_dept",     "s_gender",
                                        "s_Jobtitle", "s_email",     "s_address",  "s_postcode", "s_Cellular",
                                        "s_phone",    "s_state",     "s_city",     "s_disable",  "s_fax",
                                        "s_birthday", "s_remark"};

// A long address or remark is cut rather than making the grid several screens wide.
constexpr int kWidestUserCellChars = 40;

// Returns one cell per kUserColumns entry, in the same order. The disabled flag becomes a
// translated yes or no. Cell 0, the user id, is the key that selectedKey, selectByKey and the edit
// and delete handlers read back.
QStringList userCells(const UserAccount& u, const TranslationTable& texts) {
    return {u.userId,           u.details.firstName,
            u.details.lastName, u.deptName,
            u.details.gender,   u.details.jobTitle,
            u.details.email,    u.details.address,
            u.details.postCode, u.details.handSet,
            u.details.phone,    u.details.state,
            u.details.city,     texts(u.disabled ? QStringLiteral("s_yes") : QStringLiteral("s_no")),
            u.details.fax,      u.details.birthday,
            u.details.remark};
}

// The receiver is cast back to ServerMainWindow so that a member-function slot can be connected;
// every caller passes this.
QPushButton* button(const QString& text, QObject* receiver, void (ServerMainWindow::*slot)()) {
    auto* b = new QPushButton(text);
    QObject::connect(b, &QPushButton::clicked, static_cast<ServerMainWindow*>(receiver), slot);
    return b;
}

// Selection is by whole row and at most one row, which currentRow relies on. In-place editing is
// off because every change goes through a dialog.
QTableView* readOnlyGrid(QAbstractItemModel* model) {
    auto* view = new QTableView;
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setWordWrap(false);
    view->verticalHeader()->hide();
    return view;
}

// A refresh keeps the row the administrator had chosen.
void selectByKey(QTableView* view, const QStandardItemModel* model, const QString& key) {
    // findItems matches column 0 exactly. With duplicate keys the first row wins, and an empty
    // key, meaning nothing was selected, selects nothing.
    const auto found = model->findItems(key);
    if (!key.isEmpty() && !found.isEmpty()) view->selectRow(found.first()->row());
}

}  // namespace

ServerMainWindow::ServerMainWindow(ServerController& controller, Prompter& prompter)
    : m_controller(controller), m_prompter(prompter), m_texts(QStringLiteral(":/lang/ServerMainFrm.tsv")) {
    setWindowTitle(m_texts(QStringLiteral("s_title")));
    setWindowIcon(QIcon(QStringLiteral(":/images/server.svg")));
    // The tabs and menus are built before the connections below, because those need
    // m_activeUsersModel from buildActiveUsersTab. showRunning also needs the buttons and actions.
    m_tabs = new QTabWidget;
    m_tabs->addTab(buildServerTab(), m_texts(QStringLiteral("s_tabserver")));
    m_tabs->addTab(buildActiveUsersTab(), m_texts(QStringLiteral("s_tabactive")));
    m_tabs->addTab(buildDepartmentTab(), m_texts(QStringLiteral("s_tabdept")));
    m_tabs->addTab(buildUsersTab(), m_texts(QStringLiteral("s_tabusers")));
    setCentralWidget(m_tabs);
    m_statusLabel = new QLabel(m_texts(QStringLiteral("s_status")));
    statusBar()->addWidget(m_statusLabel);
    buildMenus();
    placeOnScreen();

    // The controller emits these from queued calls, so the slots always run on the window's
    // thread.
    connect(&m_controller, &ServerController::logged, this, &ServerMainWindow::appendLog);
    connect(&m_controller, &ServerController::directoryWasChanged, this, &ServerMainWindow::refreshDirectory);
    connect(&m_controller, &ServerController::rowAdded, m_activeUsersModel, &ActiveUsersModel::add);
    connect(&m_controller, &ServerController::rowUpdated, m_activeUsersModel, &ActiveUsersModel::update);
    connect(&m_controller, &ServerController::rowRemoved, m_activeUsersModel, &ActiveUsersModel::remove);
    connect(&m_controller, &ServerController::cleared, m_activeUsersModel, &ActiveUsersModel::clear);
    // The count is recomputed from the model's row count after every insert, removal or reset,
    // instead of being tracked by adding and subtracting.
    const auto count = [this] {
        m_onlineCountLabel->setText(QString::number(m_activeUsersModel->rowCount()));
    };
    connect(m_activeUsersModel, &QAbstractItemModel::rowsInserted, this, count);
    connect(m_activeUsersModel, &QAbstractItemModel::rowsRemoved, this, count);
    connect(m_activeUsersModel, &QAbstractItemModel::modelReset, this, count);
    connect(m_tabs, &QTabWidget::currentChanged, this, &ServerMainWindow::tabShown);
    // The window starts out stopped; openAndStart switches it once the services are running.
    showRunning(false);
}

ServerMainWindow::~ServerMainWindow() = default;

// Centred, and never larger than the screen: at a large scale the preferred size would not fit.
void ServerMainWindow::placeOnScreen() {
    // For example, with a 700x500 available area the window becomes 700x500; with 1366x728 it
    // keeps 760x520. rect() is anchored at (0,0), so the difference of the centres is the top-left
    // corner that centres the window.
    const QRect available = screen()->availableGeometry();
    resize(kPreferredSize.boundedTo(available.size()));
    move(available.center() - rect().center());
}

QWidget* ServerMainWindow::buildServerTab() {
    m_startButton = button(m_texts(QStringLiteral("s_start")), this, &ServerMainWindow::startClicked);
    m_stopButton = button(m_texts(QStringLiteral("s_stop")), this, &ServerMainWindow::stopClicked);
    m_addressesLabel = new QLabel;
    auto* tools = new QHBoxLayout;
    tools->addWidget(m_startButton);
    tools->addWidget(m_stopButton);
    tools->addSpacing(20);
    tools->addWidget(new QLabel(m_texts(QStringLiteral("s_serveraddress"))));
    tools->addWidget(m_addressesLabel);
    tools->addStretch();

    auto* configuration = new QWidget;
    auto* form = new QFormLayout(configuration);
    const char* portKeys[] = {"s_tcpport", "s_ftpport", "s_udpport"};
    // Indexes 0, 1 and 2 are TCP, FTP and UDP; showSettings and enteredSettings use the same
    // order.
    for (int i = 0; i < 3; ++i) {
        m_portEdits[i] = new QLineEdit;
        m_portEdits[i]->setMaximumWidth(90);
        form->addRow(m_texts(QString::fromLatin1(portKeys[i])), m_portEdits[i]);
    }
    m_fileLimitCheck = new QCheckBox(m_texts(QStringLiteral("s_filelimit")));
    m_fileSizeSpin = new QSpinBox;
    // The range is 1 to 1000 MB, and the default of 3 holds only until showSettings loads the
    // configured value.
    m_fileSizeSpin->setRange(1, 1000);
    m_fileSizeSpin->setValue(3);
    // The size box follows the check box. showSettings also sets the enabled state directly,
    // because setChecked emits toggled only when the state actually changes.
    connect(m_fileLimitCheck, &QCheckBox::toggled, m_fileSizeSpin, &QSpinBox::setEnabled);
    auto* limit = new QHBoxLayout;
    limit->addWidget(m_fileLimitCheck);
    limit->addWidget(m_fileSizeSpin);
    limit->addWidget(new QLabel(m_texts(QStringLiteral("s_mbupload"))));
    limit->addStretch();
    form->addRow(limit);
    m_encryptCheck = new QCheckBox(m_texts(QStringLiteral("s_encrypt")));
    m_encryptCheck->setChecked(true);
    form->addRow(m_encryptCheck);
    m_uploadFolderEdit = new QLineEdit;
    m_uploadFolderEdit->setVisible(false);  // the upload folder is set in config.ini
    form->addRow(m_uploadFolderEdit);
    auto* note = new QLabel(m_texts(QStringLiteral("s_note")));
    note->setObjectName(QStringLiteral("note"));
    note->setWordWrap(true);
    form->addRow(note);

    auto* logs = new QWidget;
    auto* logLayout = new QVBoxLayout(logs);
    m_logView = new QPlainTextEdit;
    m_logView->setReadOnly(true);
    auto* clear = new QPushButton(m_texts(QStringLiteral("s_clear")));
    // Clear only empties the view; cleared lines cannot be shown again.
    connect(clear, &QPushButton::clicked, m_logView, &QPlainTextEdit::clear);
    logLayout->addWidget(clear, 0, Qt::AlignLeft);
    logLayout->addWidget(m_logView);

    m_serverTabs = new QTabWidget;
    m_serverTabs->addTab(configuration, m_texts(QStringLiteral("s_tabconfig")));
    m_serverTabs->addTab(logs, m_texts(QStringLiteral("s_tablogs")));
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(tools);
    layout->addWidget(m_serverTabs);
    return page;
}

QWidget* ServerMainWindow::buildActiveUsersTab() {
    m_activeUsersModel = new ActiveUsersModel(m_texts, this);
    // The proxy sorts the view, so view rows are in sorted order and must be mapped back to the
    // source model, as disconnectClicked and widenActiveUsersColumns do.
    m_activeUsersSorted = new QSortFilterProxyModel(this);
    m_activeUsersSorted->setSourceModel(m_activeUsersModel);
    m_activeUsersView = readOnlyGrid(m_activeUsersSorted);
    m_activeUsersView->setSortingEnabled(true);
    m_activeUsersView->sortByColumn(ActiveUsersModel::UserName, Qt::AscendingOrder);
    widenColumnsForRows(m_activeUsersView, 0, -1);
    // rowsInserted and dataChanged report source rows, and only those rows are measured.
    connect(m_activeUsersModel, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { widenActiveUsersColumns(first, last); });
    connect(m_activeUsersModel, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                widenActiveUsersColumns(topLeft.row(), bottomRight.row());
            });
    m_onlineCountLabel = new QLabel(QStringLiteral("0"));
    auto* tools = new QHBoxLayout;
    tools->addWidget(
        button(m_texts(QStringLiteral("s_disconnectbtn")), this, &ServerMainWindow::disconnectClicked));
    tools->addStretch();
    tools->addWidget(new QLabel(m_texts(QStringLiteral("s_online"))));
    tools->addWidget(m_onlineCountLabel);
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(tools);
    layout->addWidget(m_activeUsersView);
    return page;
}

QWidget* ServerMainWindow::buildDepartmentTab() {
    // There is one column of names. Each item also holds the department's rights string in its
    // user data role, which editDepartmentClicked reads back.
    m_departmentsModel = new QStandardItemModel(0, 1, this);
    m_departmentsModel->setHorizontalHeaderLabels({m_texts(QStringLiteral("s_dept"))});
    m_departmentsView = readOnlyGrid(m_departmentsModel);
    m_departmentsView->horizontalHeader()->setStretchLastSection(true);
    auto* tools = new QHBoxLayout;
    tools->addWidget(button(m_texts(QStringLiteral("s_add")), this, &ServerMainWindow::addDepartmentClicked));
    tools->addWidget(
        button(m_texts(QStringLiteral("s_edit")), this, &ServerMainWindow::editDepartmentClicked));
    tools->addWidget(
        button(m_texts(QStringLiteral("s_delete")), this, &ServerMainWindow::deleteDepartmentClicked));
    tools->addStretch();
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(tools);
    layout->addWidget(m_departmentsView);
    return page;
}

QWidget* ServerMainWindow::buildUsersTab() {
    // The column count comes from kUserColumns, so it always matches what userCells returns.
    m_usersModel = new QStandardItemModel(0, static_cast<int>(std::size(kUserColumns)), this);
    QStringList captions;
    for (const char* key : kUserColumns) captions << m_texts(QString::fromLatin1(key));
    m_usersModel->setHorizontalHeaderLabels(captions);
    m_usersView = readOnlyGrid(m_usersModel);
    // This first fit sizes the columns to the captions on the empty grid; refreshDirectory fits
    // them again once rows are present.
    fitUsersColumns();
    auto* tools = new QHBoxLayout;
    tools->addWidget(button(m_texts(QStringLiteral("s_add")), this, &ServerMainWindow::addUserClicked));
    tools->addWidget(button(m_texts(QStringLiteral("s_edit")), this, &ServerMainWindow::editUserClicked));
    tools->addWidget(button(m_texts(QStringLiteral("s_delete")), this, &ServerMainWindow::deleteUserClicked));
    tools->addStretch();
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(tools);
    layout->addWidget(m_usersView);
    return page;
}

void ServerMainWindow::buildMenus() {
    auto* file = menuBar()->addMenu(m_texts(QStringLiteral("s_file")));
    // The menu actions share the buttons' slots, and showRunning keeps the actions enabled in step
    // with the buttons.
    m_startAction =
        file->addAction(m_texts(QStringLiteral("s_startserver")), this, &ServerMainWindow::startClicked);
    m_stopAction =
        file->addAction(m_texts(QStringLiteral("s_stopservermenu")), this, &ServerMainWindow::stopClicked);
    file->addSeparator();
    // Exit goes through close(), so the closeEvent question and the keep-running rule apply here
    // too.
    file->addAction(m_texts(QStringLiteral("s_exit")), this, &QWidget::close);
    auto* view = menuBar()->addMenu(m_texts(QStringLiteral("s_view")));
    // A subTab of -1 leaves the server tab's inner page as it was.
    const auto show = [this](int tab, int subTab) {
        m_tabs->setCurrentIndex(tab);
        if (subTab >= 0) m_serverTabs->setCurrentIndex(subTab);
    };
    view->addAction(m_texts(QStringLiteral("s_tabconfig")), this,
                    [show] { show(ServerTab, ConfigurationTab); });
    view->addAction(m_texts(QStringLiteral("s_tabdept")), this, [show] { show(DepartmentTab, -1); });
    view->addAction(m_texts(QStringLiteral("s_tabusers")), this, [show] { show(UsersTab, -1); });
    view->addAction(m_texts(QStringLiteral("s_viewactive")), this, [show] { show(ActiveUsersTab, -1); });
    view->addAction(m_texts(QStringLiteral("s_tablogs")), this, [show] { show(ServerTab, LogsTab); });
    auto* help = menuBar()->addMenu(m_texts(QStringLiteral("s_help")));
    help->addAction(m_texts(QStringLiteral("s_content")), this, &ServerMainWindow::showHelp);
    help->addAction(m_texts(QStringLiteral("s_about")), this, [this] { AboutDialog(this).exec(); });

    // The tray's exit runs trayExitTriggered, which is the only place that sets m_exitRequested.
    m_trayIcon =
        new TrayIcon(this, m_texts(QStringLiteral("s_apptitle")), m_texts(QStringLiteral("s_showhide")),
                     m_texts(QStringLiteral("s_exit")), [this] { trayExitTriggered(); });
}

// Returns false only when the store cannot be opened. A failed start is logged, and the window
// still opens in the stopped state.
bool ServerMainWindow::openAndStart() {
    QString error;
    if (!m_controller.open(&error)) {
        m_prompter.error(this, error);
        return false;
    }
    // The settings must be in the form before startClicked runs, because the start reads them from
    // the form.
    showSettings(m_controller.config());
    startClicked();
    refreshDirectory();
    return true;
}

void ServerMainWindow::showSettings(const ServerConfig& config) {
    // m_config keeps the fields the form does not show, so enteredSettings can start from it and
    // overwrite only the fields that were edited.
    m_config = config;
    m_portEdits[0]->setText(QString::number(config.tcpPort));
    m_portEdits[1]->setText(QString::number(config.ftpPort));
    m_portEdits[2]->setText(QString::number(config.udpPort));
    m_uploadFolderEdit->setText(config.uploadFolder);
    m_fileLimitCheck->setChecked(config.limitUploads);
    m_fileSizeSpin->setEnabled(config.limitUploads);
    // The spin box clamps to its range, so a stored value of 0 is shown as 1 and saved as 1 on the
    // next start.
    m_fileSizeSpin->setValue(config.uploadLimitMb);
    m_encryptCheck->setChecked(config.encryptMsg);
}

// which must be 0, 1 or 2, meaning TCP, FTP or UDP.
QLineEdit* ServerMainWindow::portEdit(int which) const {
    return m_portEdits[which];
}

std::optional<ServerConfig> ServerMainWindow::enteredSettings() {
    // Copying m_config keeps every field the form does not cover.
    ServerConfig config = m_config;
    std::uint16_t* ports[] = {&config.tcpPort, &config.ftpPort, &config.udpPort};
    for (int i = 0; i < 3; ++i) {
        bool number = false;
        // Surrounding spaces are dropped, so " 8080 " gives 8080. "80a" or "70000" reports
        // s_badport with the text as typed, and no settings are returned. Port 0 passes the check.
        const int port = m_portEdits[i]->text().trimmed().toInt(&number);
        if (!number || port < 0 || port > 65535) {
            m_prompter.error(this, m_texts(QStringLiteral("s_badport")).arg(m_portEdits[i]->text()));
            return std::nullopt;
        }
        *ports[i] = static_cast<std::uint16_t>(port);
    }
    // The hidden folder edit holds the value showSettings loaded, so the folder from config.ini is
    // carried through unchanged.
    config.uploadFolder = m_uploadFolderEdit->text();
    config.limitUploads = m_fileLimitCheck->isChecked();
    config.uploadLimitMb = m_fileSizeSpin->value();
    config.encryptMsg = m_encryptCheck->isChecked();
    return config;
}

void ServerMainWindow::startClicked() {
    // A second start while running does nothing.
    if (m_controller.running()) return;
    const auto config = enteredSettings();
    if (!config) return;
    QString error;
    if (!m_controller.start(*config, &error)) {
        // A start failure goes to the service log with a date and time prefix, not to a message
        // box.
        appendLog(QString::fromStdString(currentDateTimeText()) +
                  m_texts(QStringLiteral("s_startfailed")).arg(error));
        showRunning(false);
        return;
    }
    // The window reads back the settings the core actually runs with, which may differ from those
    // entered.
    m_config = m_controller.config();
    m_encryptCheck->setChecked(m_config.encryptMsg);  // a failed conversion keeps the old setting
    showRunning(true);
}

void ServerMainWindow::stopClicked() {
    if (!m_controller.running()) return;
    // The confirmation is asked here because stopServer itself does not ask; trayExitTriggered
    // calls stopServer after its own question.
    if (m_prompter.question(this, m_texts(QStringLiteral("s_stopserver")))) stopServer();
}

void ServerMainWindow::stopServer() {
    // The controller's stop emits cleared, which empties the connections grid.
    m_controller.stop();
    showRunning(false);
}

void ServerMainWindow::showRunning(bool running) {
    m_startButton->setEnabled(!running);
    m_startAction->setEnabled(!running);
    m_stopButton->setEnabled(running);
    m_stopAction->setEnabled(running);
    QStringList addresses;
    if (running) {
        // Addresses are listed only while running; when stopped the label is empty.
        for (const auto& address : localAddresses()) addresses << QString::fromStdString(address);
    }
    m_addressesLabel->setText(addresses.join(QStringLiteral("  ")));
    m_statusLabel->setText(
        m_texts(running ? QStringLiteral("s_serverrun") : QStringLiteral("s_serverstop1")));
}

void ServerMainWindow::appendLog(const QString& line) {
    m_logView->appendPlainText(line);
}

int ServerMainWindow::currentRow(QTableView* view) const {
    const auto selected = view->selectionModel()->selectedRows();
    // The grids allow a single selection, so the first selected row is the only one. The result is
    // -1 when no row is selected.
    return selected.isEmpty() ? -1 : selected.first().row();
}

QString ServerMainWindow::selectedKey(QTableView* view) const {
    const int row = currentRow(view);
    // Column 0 holds the key: the name for departments and the user id for users.
    return row < 0 ? QString() : view->model()->index(row, 0).data().toString();
}

void ServerMainWindow::disconnectClicked() {
    const int row = currentRow(m_activeUsersView);
    if (row < 0) {
        m_prompter.information(this, m_texts(QStringLiteral("s_selusr")));
        return;
    }
    // The selected row is in sorted order. Mapping it to the source row finds the connection id
    // that ActiveUsersModel keeps for that row.
    const int sourceRow = m_activeUsersSorted->mapToSource(m_activeUsersSorted->index(row, 0)).row();
    if (m_prompter.question(this, m_texts(QStringLiteral("s_suredis")))) {
        m_controller.disconnect(m_activeUsersModel->connectionAt(sourceRow));
    }
}

void ServerMainWindow::refreshDirectory() {
    ServerStore* store = m_controller.store();
    // Without a store, the grids keep what they already hold.
    if (!store) return;
    // The keys are saved before setRowCount(0) drops the rows and their selection.
    const QString selectedDepartment = selectedKey(m_departmentsView);
    const QString selectedUser = selectedKey(m_usersView);
    m_departmentsModel->setRowCount(0);
    for (const auto& department : store->listDepartments()) {
        auto* item = new QStandardItem(department.name);
        // The rights string is stored in the item's user data role, next to the name.
        item->setData(department.rights);
        m_departmentsModel->appendRow(item);
    }
    selectByKey(m_departmentsView, m_departmentsModel, selectedDepartment);
    m_usersModel->setRowCount(0);
    for (const auto& user : store->listUsers()) {
        QList<QStandardItem*> row;
        for (const QString& cell : userCells(user, m_texts)) row << new QStandardItem(cell);
        // The user's rights are stored in the user data role of the id cell.
        row.first()->setData(user.rights);
        m_usersModel->appendRow(row);
    }
    selectByKey(m_usersView, m_usersModel, selectedUser);
    fitUsersColumns();
}

void ServerMainWindow::fitUsersColumns() {
    fitColumnsToContents(m_usersView, m_usersView->fontMetrics().averageCharWidth() * kWidestUserCellChars);
}

// Rows come and go with every connection: only the rows that changed are measured.
void ServerMainWindow::widenActiveUsersColumns(int first, int last) {
    // first and last are source rows. A row that the proxy does not show maps to -1 and is
    // skipped.
    for (int row = first; row <= last; ++row) {
        const int shown = m_activeUsersSorted->mapFromSource(m_activeUsersModel->index(row, 0)).row();
        if (shown >= 0) widenColumnsForRows(m_activeUsersView, shown, shown);
    }
}

// kroadmin changes the directory behind the window's back: the grids are read again whenever they
// come into view.
void ServerMainWindow::tabShown(int tab) {
    // Only the directory tabs are reloaded; the connections grid is kept current by signals.
    if (tab == DepartmentTab || tab == UsersTab) refreshDirectory();
}

void ServerMainWindow::addDepartmentClicked() {
    ServerStore* store = m_controller.store();
    // The dialog runs the store call itself through this callback. The grids are reloaded only
    // when the dialog is accepted.
    DepartmentDialog dialog(this, m_prompter,
                            [store](const QString& name, const QString& rights, QString* error) {
                                return store->addDepartment(name, rights, error);
                            });
    if (dialog.exec() == QDialog::Accepted) refreshDirectory();
}

void ServerMainWindow::editDepartmentClicked() {
    const int row = currentRow(m_departmentsView);
    if (row < 0) return;
    // The current name is captured so that updateDepartment can find the record even when the
    // dialog renames it.
    const QString name = m_departmentsModel->item(row)->text();
    ServerStore* store = m_controller.store();
    DepartmentDialog dialog(this, m_prompter,
                            [store, name](const QString& newName, const QString& rights, QString* error) {
                                return store->updateDepartment(name, newName, rights, error);
                            });
    dialog.setDepartment(name, m_departmentsModel->item(row)->data().toString());
    if (dialog.exec() == QDialog::Accepted) refreshDirectory();
}

void ServerMainWindow::deleteDepartmentClicked() {
    const int row = currentRow(m_departmentsView);
    // When no row is selected or the question is declined, nothing changes.
    if (row < 0 || !m_prompter.question(this, m_texts(QStringLiteral("s_sure")))) return;
    const QString name = m_departmentsModel->item(row)->text();
    ServerStore* store = m_controller.store();
    const auto users = store->listUsers();
    // An empty department is deleted with no move target. Otherwise the dialog offers the
    // remaining departments, and its choice arrives as moveTo.
    const bool hasUsers =
        std::any_of(users.begin(), users.end(), [&](const UserAccount& u) { return u.deptName == name; });
    QString error;
    if (!hasUsers) {
        if (!store->deleteDepartment(name, std::nullopt, &error)) m_prompter.error(this, error);
    } else {
        QStringList others;
        for (const auto& department : store->listDepartments()) {
            if (department.name != name) others << department.name;
        }
        DeleteDepartmentDialog(this, m_prompter, others,
                               [store, name](const std::optional<QString>& moveTo, QString* failure) {
                                   return store->deleteDepartment(name, moveTo, failure);
                               })
            .exec();
    }
    // The grids are reloaded even after a failure or a cancelled dialog, so they show what the
    // store holds.
    refreshDirectory();
}

void ServerMainWindow::addUserClicked() {
    ServerStore* store = m_controller.store();
    // Maps department names to rights for the dialog; QMap keeps names sorted, and a duplicate
    // name keeps the last rights.
    QMap<QString, QString> departments;
    for (const auto& department : store->listDepartments())
        departments.insert(department.name, department.rights);
    UserAccountDialog dialog(
        this, m_prompter, departments, true,
        [store](const UserAccount& user, const std::optional<QString>& password, QString* error) {
            // A new user with no password is stored with an empty one.
            return store->addUser(user, password.value_or(QString()), error);
        });
    if (dialog.exec() == QDialog::Accepted) refreshDirectory();
}

void ServerMainWindow::editUserClicked() {
    const int row = currentRow(m_usersView);
    if (row < 0) return;
    ServerStore* store = m_controller.store();
    // The full record is fetched from the store, because the grid holds only display text, such as
    // a translated yes or no.
    const auto users = store->listUsers();
    const QString userId = m_usersModel->item(row, 0)->text();
    const auto user =
        std::find_if(users.begin(), users.end(), [&](const UserAccount& u) { return u.userId == userId; });
    // If the user has left the store since the last reload, nothing happens.
    if (user == users.end()) return;
    QMap<QString, QString> departments;
    for (const auto& department : store->listDepartments())
        departments.insert(department.name, department.rights);
    UserAccountDialog dialog(
        this, m_prompter, departments, false,
        [store, userId](const UserAccount& changed, const std::optional<QString>& password, QString* error) {
            // The original id is captured so that a change of id still updates the right record;
            // the password is passed on exactly as the dialog gives it.
            return store->updateUser(userId, changed, password, error);
        });
    dialog.setUser(*user);
    if (dialog.exec() == QDialog::Accepted) refreshDirectory();
}

void ServerMainWindow::deleteUserClicked() {
    const int row = currentRow(m_usersView);
    if (row < 0 || !m_prompter.question(this, m_texts(QStringLiteral("s_sure")))) return;
    QString error;
    // The user is deleted by the id in column 0 of the selected row.
    if (!m_controller.store()->deleteUser(m_usersModel->item(row, 0)->text(), &error))
        m_prompter.error(this, error);
    refreshDirectory();
}

void ServerMainWindow::showHelp() {
    // The help page is copied out of the resources so the desktop's browser can open it.
    const QString path = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                             .filePath(QStringLiteral("kro-server-help.html"));
    // The old copy is removed first because QFile::copy does not overwrite an existing file.
    QFile::remove(path);
    QFile::copy(QStringLiteral(":/help/server.html"), path);
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void ServerMainWindow::trayExitTriggered() {
    // Declining leaves the services running and the window open.
    if (!m_prompter.question(this, m_texts(QStringLiteral("s_stopserver")))) return;
    stopServer();
    // This is set before close(), so closeEvent accepts without asking again.
    m_exitRequested = true;
    close();
}

// While the services run, closing only puts the window away: the server keeps serving.
void ServerMainWindow::closeEvent(QCloseEvent* event) {
    // Only the tray exit reaches this path; the question was already asked there.
    if (m_exitRequested) {
        event->accept();
        Q_EMIT closed();
        return;
    }
    // The question is asked whether or not the services run.
    if (!m_prompter.question(this, m_texts(QStringLiteral("s_Closeserver")))) {
        event->ignore();
        return;
    }
    // While running, the close is refused and the window is hidden or minimized instead, so the
    // services keep serving.
    if (m_controller.running()) {
        event->ignore();
        putAway();
        return;
    }
    event->accept();
    Q_EMIT closed();
}

void ServerMainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Minimizing hides to the tray only when the tray is usable; otherwise the window simply stays
    // minimized.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && canHideToTray()) hide();
}

// Hidden without a tray, the window could be brought back only by starting the program again.
// The tray can also go away after the start, so it is asked again each time.
bool ServerMainWindow::canHideToTray() const {
    // Both the tray icon and the system tray must be available.
    return m_trayIcon->available() && QSystemTrayIcon::isSystemTrayAvailable();
}

void ServerMainWindow::bringToFront() {
    bringWindowToFront(this);
}

void ServerMainWindow::putAway() {
    // Without a usable tray the window is minimized instead of hidden, so it can still be
    // restored.
    if (canHideToTray()) {
        hide();
    } else {
        showMinimized();
    }
}

}  // namespace kro::server
