/*
 * Builds the tray menu before checking for a tray, so the menu and its actions exist even where no
 * icon is shown. Messages go either to a tray balloon or to the desktop notification service. The
 * window is the QObject parent, so this object is destroyed with it, while the menu and icon are
 * owned here. Double clicks go to doubleClicked listeners when any exist, otherwise they restore
 * the window.
 */
#include "ui/TrayIcon.h"

#include <QMenu>
#include <QMetaMethod>
#include <QWidget>

#include "ui/DesktopNotifications.h"

namespace kro {
namespace {

// The balloon's picture as a name of the desktop's icon theme.
QString iconName(QSystemTrayIcon::MessageIcon icon) {
    switch (icon) {
        case QSystemTrayIcon::Information:
            return QStringLiteral("dialog-information");
        case QSystemTrayIcon::Warning:
            return QStringLiteral("dialog-warning");
        case QSystemTrayIcon::Critical:
            return QStringLiteral("dialog-error");
        case QSystemTrayIcon::NoIcon:
            break;
    }
    return QString();
}

}  // namespace

TrayIcon::TrayIcon(QWidget* window, const QString& hint, const QString& showHideText, const QString& exitText,
                   std::function<void()> exit)
    : QObject(window),
      m_window(window),
      m_notifications(new DesktopNotifications(this)),
      m_menu(std::make_unique<QMenu>()) {
    // Hides a visible window; otherwise restores it from minimized or hidden and gives it focus.
    m_menu->addAction(showHideText, this, [this] {
        if (m_window->isVisible()) {
            m_window->hide();
        } else {
            m_window->showNormal();
            m_window->activateWindow();
        }
    });
    // Kept so addSubmenu can insert menus just above it, between Show/Hide and Exit.
    m_separator = m_menu->addSeparator();
    m_menu->addAction(exitText, this, std::move(exit));
    // With no tray at start no icon is made, so available() is false and every message takes the
    // notification path.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    m_icon = std::make_unique<QSystemTrayIcon>(window->windowIcon());
    m_icon->setToolTip(hint);
    m_icon->setContextMenu(m_menu.get());
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::DoubleClick) return;
        // Checked on each click, so a listener connected after construction replaces the default
        // restore.
        if (isSignalConnected(QMetaMethod::fromSignal(&TrayIcon::doubleClicked))) {
            Q_EMIT doubleClicked();
            return;
        }
        m_window->showNormal();
        m_window->activateWindow();
    });
    m_icon->show();
}

TrayIcon::~TrayIcon() = default;

void TrayIcon::setIcon(const QIcon& icon) {
    if (m_icon) m_icon->setIcon(icon);
}

void TrayIcon::addSubmenu(QMenu* menu) { m_menu->insertMenu(m_separator, menu); }

void TrayIcon::showMessage(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon,
                           std::chrono::milliseconds shownFor) {
    // Checked per message, since the tray can vanish after startup while the icon object remains.
    if (trayShown()) return showBalloon(title, text, icon, shownFor);
    m_notifications->show(title, text, iconName(icon),
                          icon == QSystemTrayIcon::Critical ? DesktopNotifications::Urgency::Critical
                                                            : DesktopNotifications::Urgency::Normal,
                          shownFor);
}

bool TrayIcon::trayShown() const {
    return m_icon && QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayIcon::showBalloon(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon,
                           std::chrono::milliseconds shownFor) {
    m_icon->showMessage(title, text, icon, int(shownFor.count()));
}

}  // namespace kro
