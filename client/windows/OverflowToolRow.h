#pragma once

#include <QList>
#include <QWidget>

class QAction;
class QMenu;
class QToolButton;

namespace kro::client {

// A row of tool buttons that shows as many as its width allows; those that do not fit are
// offered in the menu of a » button at its end.
class OverflowToolRow : public QWidget {
    Q_OBJECT
public:
    explicit OverflowToolRow(QWidget* parent = nullptr);

    // A button for the action, shown in the row or, when there is no room, in the menu.
    QToolButton* addEntry(QAction* action);
    QToolButton* moreButton() const { return m_more; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layOut();

    QList<QToolButton*> m_buttons;
    QToolButton* m_more;
    QMenu* m_menu;
};

}  // namespace kro::client
