#pragma once

#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>

#include <memory>

class QMenu;

namespace kro {

// The tray icon of a program, where the desktop has a tray; elsewhere it does nothing, so a
// window never depends on it to be reachable.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    TrayIcon(const QIcon& icon, const QString& hint, QMenu* menu, QObject* parent = nullptr);
    bool available() const { return m_icon != nullptr; }
    void showMessage(const QString& title, const QString& text);

Q_SIGNALS:
    void doubleClicked();

private:
    std::unique_ptr<QSystemTrayIcon> m_icon;
};

}  // namespace kro
