/*
 * Clears only the minimised flag, so a maximised window stays maximised, then shows, raises and
 * activates it.
 */
#include "ui/BringWindowToFront.h"

#include <QWidget>

namespace kro {

void bringWindowToFront(QWidget* window) {
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace kro
