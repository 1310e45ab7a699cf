#pragma once

#include <QMainWindow>

#include <memory>

#include "server/core/ServerConfig.h"
#include "ui/Prompter.h"
#include "ui/TranslationTable.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSortFilterProxyModel;
class QSpinBox;
class QStandardItemModel;
class QTabWidget;
class QTableView;

namespace kro {

class ActiveUsersModel;
class ServerController;
class TrayIcon;

// "KRO Server Manager": starts and stops the services, edits their settings, shows the service
// log and the connections, and administers departments and users. It observes the controller
// and never touches sockets or SQL itself.
class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    TfrmMain(ServerController& controller, Prompter& prompter);
    ~TfrmMain() override;

    // Opens the database and the settings, then starts the services. False: the program ends.
    bool FormCreate();

    // The settings as the configuration tab shows them; empty (after an error box) when a port
    // edit does not hold a port number.
    std::optional<ServerConfig> ApplyPorts();

    QLineEdit* portEdit(int which) const;
    QCheckBox* cbFileLimit() const { return m_fileLimit; }
    QSpinBox* spnFileSize() const { return m_fileSize; }
    QCheckBox* cbEncrypt() const { return m_encrypt; }
    QPlainTextEdit* mmlog() const { return m_log; }
    QLabel* lbOnlineNum() const { return m_onlineCount; }
    QLabel* lbIPs() const { return m_addresses; }
    QLabel* stpServerStatus() const { return m_status; }
    QPushButton* btnStart() const { return m_start; }
    QPushButton* btnStop() const { return m_stop; }
    QTableView* activeUsersView() const { return m_activeView; }
    QStandardItemModel* departmentsModel() const { return m_departments; }
    QStandardItemModel* usersModel() const { return m_users; }

public Q_SLOTS:
    void btnServerUpClick();
    void btnServerStopClick();
    void StopServer();
    void btnDisconnectClick();
    void btnAddDeptClick();
    void btnEditDeptClick();
    void btnDelDeptClick();
    void btnAddUserClick();
    void btnEditUserClick();
    void btnDelUserClick();
    void N30Click();
    void refreshDirectory();

Q_SIGNALS:
    // The window was closed for good: the program ends.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildServerTab();
    QWidget* buildActiveUsersTab();
    QWidget* buildDepartmentTab();
    QWidget* buildUsersTab();
    void buildMenus();
    void ReadConfig(const ServerConfig& config);
    void showRunning(bool running);
    void appendLog(const QString& line);
    int currentRow(QTableView* view) const;
    void showHelp();

    ServerController& m_controller;
    Prompter& m_prompter;
    TranslationTable m_texts;
    QTabWidget* m_tabs = nullptr;
    QTabWidget* m_serverTabs = nullptr;
    QLineEdit* m_ports[3] = {};
    QCheckBox* m_fileLimit = nullptr;
    QSpinBox* m_fileSize = nullptr;
    QCheckBox* m_encrypt = nullptr;
    QLineEdit* m_folder = nullptr;
    QPlainTextEdit* m_log = nullptr;
    QLabel* m_addresses = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_onlineCount = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_stop = nullptr;
    QAction* m_startAction = nullptr;
    QAction* m_stopAction = nullptr;
    ActiveUsersModel* m_activeUsers = nullptr;
    QSortFilterProxyModel* m_activeSorted = nullptr;
    QTableView* m_activeView = nullptr;
    QStandardItemModel* m_departments = nullptr;
    QTableView* m_departmentView = nullptr;
    QStandardItemModel* m_users = nullptr;
    QTableView* m_userView = nullptr;
    TrayIcon* m_tray = nullptr;
    ServerConfig m_config;
    bool m_trayExit = false;
};

}  // namespace kro
