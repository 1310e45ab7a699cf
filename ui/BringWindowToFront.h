#pragma once

class QWidget;

namespace kro {

// Shows a window that is hidden (in the tray) or minimised, keeps it maximised if it was, and
// raises and activates it: what a user expects when starting a program that already runs.
void bringWindowToFront(QWidget* window);

}  // namespace kro
