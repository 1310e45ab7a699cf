#pragma once

#include <QTreeWidget>

#include "ui/TranslationTable.h"

namespace kro::server {

// The rights check tree of the department and user dialogs: eight items in rights order.
class RightsTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit RightsTree(QWidget* parent = nullptr);

    // Ticks item i when character i+1 is "1"; anything else, or a missing position, leaves it clear.
    void showRights(const QString& rights);
    // "1" or "0" for each item in order: always eight characters.
    QString collectRights() const;

private:
    TranslationTable m_texts;
};

}  // namespace kro::server
