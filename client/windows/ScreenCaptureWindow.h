#pragma once

#include <QDialog>
#include <QImage>

#include "ui/TranslationTable.h"

namespace kro {
class Prompter;
}

namespace kro::client {

// A frozen picture of the desktop over all of it: a crosshair follows the mouse, the first left
// click fixes a corner, the second the opposite one, and a confirmation ends it with that part.
// A right click starts over while selecting and cancels otherwise.
class ScreenCaptureWindow : public QDialog {
    Q_OBJECT
public:
    ScreenCaptureWindow(const QImage& desktop, Prompter& prompter, QWidget* parent = nullptr);

    // The chosen part at the desktop's own resolution; valid once accepted.
    QImage selection() const { return m_selection; }
    // Covers every screen, frameless and above other windows.
    void showOverDesktop();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void takeCorner(QPoint at);

    QImage m_desktop;
    Prompter& m_prompter;
    TranslationTable m_texts;
    bool m_selecting = false;
    QPoint m_anchor;
    QPoint m_corner;
    QPoint m_cross{-1, -1};
    QImage m_selection;
};

}  // namespace kro::client
