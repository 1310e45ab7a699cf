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
class TrayIcon;
}  // namespace kro

namespace kro::server {

class ActiveUsersModel;
class ServerController;

// "KRO Server Manager": starts and stops the services, edits their settings, shows the service
// log and the connections, and administers departments and users. It observes the controller
// and never touches sockets or SQL itself.
class ServerMainWindow : public QMainWindow {
    Q_OBJECT
public:
    ServerMainWindow(ServerController& controller, Prompter& prompter);
    ~ServerMainWindow() override;

    // Opens the database and the settings, then starts the services. False: the program ends.
    bool openAndStart();

    // The settings as the configuration tab shows them; empty (after an error box) when a port
    // edit does not hold a port number.
    std::optional<ServerConfig> enteredSettings();

    QLineEdit* portEdit(int which) const;
    QCheckBox* fileLimitCheck() const { return m_fileLimitCheck; }
    QSpinBox* fileSizeSpin() const { return m_fileSizeSpin; }
    QCheckBox* encryptCheck() const { return m_encryptCheck; }
    QPlainTextEdit* logView() const { return m_logView; }
    QLabel* onlineCountLabel() const { return m_onlineCountLabel; }
    QLabel* addressesLabel() const { return m_addressesLabel; }
    QLabel* statusLabel() const { return m_statusLabel; }
    QPushButton* startButton() const { return m_startButton; }
    QPushButton* stopButton() const { return m_stopButton; }
    QTableView* activeUsersView() const { return m_activeUsersView; }
    QTableView* usersView() const { return m_usersView; }
    QTabWidget* tabs() const { return m_tabs; }
    QStandardItemModel* departmentsModel() const { return m_departmentsModel; }
    QStandardItemModel* usersModel() const { return m_usersModel; }

public Q_SLOTS:
    void startClicked();
    void stopClicked();
    void stopServer();
    void disconnectClicked();
    void addDepartmentClicked();
    void editDepartmentClicked();
    void deleteDepartmentClicked();
    void addUserClicked();
    void editUserClicked();
    void deleteUserClicked();
    void trayExitTriggered();
    void refreshDirectory();
    // A second start of the program: this window comes to the front, also out of the tray.
    void bringToFront();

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
    void placeOnScreen();
    void showSettings(const ServerConfig& config);
    void showRunning(bool running);
    void appendLog(const QString& line);
    int currentRow(QTableView* view) const;
    // The first cell of the selected row (department name, user id); empty without a selection.
    QString selectedKey(QTableView* view) const;
    void showHelp();
    void fitUsersColumns();
    void widenActiveUsersColumns(int first, int last);
    void tabShown(int tab);
    bool canHideToTray() const;
    // Out of the way, but reachable: to the tray where there is one, else minimised.
    void putAway();

    ServerController& m_controller;
    Prompter& m_prompter;
    TranslationTable m_texts;
    QTabWidget* m_tabs = nullptr;
    QTabWidget* m_serverTabs = nullptr;
    QLineEdit* m_portEdits[3] = {};
    QCheckBox* m_fileLimitCheck = nullptr;
    QSpinBox* m_fileSizeSpin = nullptr;
    QCheckBox* m_encryptCheck = nullptr;
    QLineEdit* m_uploadFolderEdit = nullptr;
    QPlainTextEdit* m_logView = nullptr;
    QLabel* m_addressesLabel = nullptr;
    QLabel* m_statusLabel = nullptr;
    QLabel* m_onlineCountLabel = nullptr;
    QPushButton* m_startButton = nullptr;
    QPushButton* m_stopButton = nullptr;
    QAction* m_startAction = nullptr;
    QAction* m_stopAction = nullptr;
    ActiveUsersModel* m_activeUsersModel = nullptr;
    QSortFilterProxyModel* m_activeUsersSorted = nullptr;
    QTableView* m_activeUsersView = nullptr;
    QStandardItemModel* m_departmentsModel = nullptr;
    QTableView* m_departmentsView = nullptr;
    QStandardItemModel* m_usersModel = nullptr;
    QTableView* m_usersView = nullptr;
    TrayIcon* m_trayIcon = nullptr;
    ServerConfig m_config;
    bool m_exitRequested = false;
};

}  // namespace kro::server
