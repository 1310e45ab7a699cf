/*
 * Places tool buttons by hand: addEntry and resizeEvent both call layOut, which rebuilds the »
 * menu each time, shows buttons from the left while they fit and moves the actions of the rest
 * into the menu.
 */
#include "client/windows/OverflowToolRow.h"

#include <QAction>
#include <QMenu>
#include <QResizeEvent>
#include <QToolButton>

namespace kro::client {
namespace {

constexpr int kSpacing = 2;

}  // namespace

OverflowToolRow::OverflowToolRow(QWidget* parent)
    : QWidget(parent), m_more(new QToolButton(this)), m_menu(new QMenu(this)) {
    m_more->setText(QStringLiteral("\u00BB"));
    m_more->setAutoRaise(true);
    m_more->setPopupMode(QToolButton::InstantPopup);
    m_more->setMenu(m_menu);
    m_more->hide();
    // Width is ignored so the row can be narrower than its buttons; what does not fit goes to the
    // menu.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QToolButton* OverflowToolRow::addEntry(QAction* action) {
    auto* button = new QToolButton(this);
    button->setDefaultAction(action);
    button->setAutoRaise(true);
    m_buttons << button;
    layOut();
    return button;
}

QSize OverflowToolRow::minimumSizeHint() const {
    int height = m_more->sizeHint().height();
    for (const QToolButton* button : m_buttons) height = std::max(height, button->sizeHint().height());
    // The row can shrink until only » is left.
    return {m_more->sizeHint().width(), height};
}

void OverflowToolRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut();
}

// Buttons from the left while they fit, keeping room for » when some do not.
void OverflowToolRow::layOut() {
    int needed = 0;
    for (const QToolButton* button : m_buttons) needed += button->sizeHint().width() + kSpacing;
    // With three 40-pixel buttons, needed is 126; at width 100 with a 20-pixel », room is 78, so
    // the first button fits and the second (42 + 40 = 82) does not.
    const int room = needed <= width() ? width() : width() - m_more->sizeHint().width() - kSpacing;
    m_menu->clear();
    int x = 0;
    for (QToolButton* button : m_buttons) {
        const QSize size = button->sizeHint();
        // Once one button is in the menu, every later one goes there too, keeping their order even
        // if a narrower one would fit.
        const bool fits = m_menu->isEmpty() && x + size.width() <= room;
        button->setVisible(fits);
        if (fits) {
            button->setGeometry(x, 0, size.width(), height());
            x += size.width() + kSpacing;
        } else {
            m_menu->addAction(button->defaultAction());
        }
    }
    m_more->setVisible(!m_menu->isEmpty());
    // » always sits at the right edge, placed even while hidden.
    m_more->setGeometry(width() - m_more->sizeHint().width(), 0, m_more->sizeHint().width(), height());
}

}  // namespace kro::client
