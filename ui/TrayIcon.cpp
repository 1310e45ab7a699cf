#include "ui/TrayIcon.h"

#include <QMenu>

namespace kro {

TrayIcon::TrayIcon(const QIcon& icon, const QString& hint, QMenu* menu, QObject* parent) : QObject(parent) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    m_icon = std::make_unique<QSystemTrayIcon>(icon);
    m_icon->setToolTip(hint);
    m_icon->setContextMenu(menu);
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick) Q_EMIT doubleClicked();
    });
    m_icon->show();
}

void TrayIcon::showMessage(const QString& title, const QString& text) {
    if (m_icon) m_icon->showMessage(title, text);
}

}  // namespace kro
