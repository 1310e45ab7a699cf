#pragma once

#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>

#include <chrono>
#include <functional>
#include <memory>

class QAction;
class QMenu;
class QWidget;

namespace kro {

class DesktopNotifications;

// The tray icon of a program's main window, where the desktop has a tray; elsewhere it shows
// nothing, so a window never depends on it to be reachable, and its messages go to the desktop's
// notification service instead. Its menu has "Show/Hide", a separator and "Exit"; a double click
// shows the window.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    TrayIcon(QWidget* window, const QString& hint, const QString& showHideText, const QString& exitText,
             std::function<void()> exit);
    ~TrayIcon() override;
    bool available() const { return m_icon != nullptr; }
    // A balloon at the tray; without a tray, a notice of the desktop's notification service.
    void showMessage(const QString& title, const QString& text,
                     QSystemTrayIcon::MessageIcon icon = QSystemTrayIcon::Information,
                     std::chrono::milliseconds shownFor = std::chrono::seconds(10));
    void setIcon(const QIcon& icon);
    // Another menu between "Show/Hide" and "Exit" (the client's "My Status").
    void addSubmenu(QMenu* menu);

Q_SIGNALS:
    // A double click; when nobody listens, it shows the window.
    void doubleClicked();

protected:
    // Whether a balloon has a tray to come from now: the tray can go away after the start.
    virtual bool trayShown() const;
    virtual void showBalloon(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon,
                             std::chrono::milliseconds shownFor);

private:
    QWidget* m_window;
    DesktopNotifications* m_notifications;
    std::unique_ptr<QMenu> m_menu;
    QAction* m_separator = nullptr;
    std::unique_ptr<QSystemTrayIcon> m_icon;
};

}  // namespace kro
