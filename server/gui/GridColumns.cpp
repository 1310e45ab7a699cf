/*
 * Sizes table-view columns from the header's caption hint and the cells' size hints. Both public
 * functions first polish the view and its header, so style-sheet padding is counted.
 * fitColumnsToContents lets Qt size the columns, then clamps each one to widest unless its caption
 * needs more. widenColumnsForRows measures only the given rows and only ever grows a column.
 */
#include "server/gui/GridColumns.h"

#include <QHeaderView>
#include <QTableView>

#include <algorithm>

namespace kro::server {
namespace {

// The skin's style sheet sets the caption padding; widths measured before it applies come out short.
QHeaderView* polishedHeader(QTableView* view) {
    view->ensurePolished();
    QHeaderView* header = view->horizontalHeader();
    header->ensurePolished();
    return header;
}

int cellWidth(const QTableView* view, int row, int column) {
    // One extra pixel when grid lines are drawn, as Qt adds for the line beside the cell.
    const int grid = view->showGrid() ? 1 : 0;
    return view->sizeHintForIndex(view->model()->index(row, column)).width() + grid;
}

}  // namespace

void fitColumnsToContents(QTableView* view, int widest) {
    QHeaderView* header = polishedHeader(view);
    view->resizeColumnsToContents();
    for (int column = 0; column < header->count(); ++column) {
        // With caption 80, content 300 and widest 200, max(80, min(300, 200)) gives 200; a caption
        // of 250 gives 250.
        const int width =
            std::max(header->sectionSizeHint(column), std::min(header->sectionSize(column), widest));
        header->resizeSection(column, width);
    }
}

void widenColumnsForRows(QTableView* view, int first, int last) {
    QHeaderView* header = polishedHeader(view);
    for (int column = 0; column < header->count(); ++column) {
        int width = header->sectionSizeHint(column);
        // The range is inclusive of last; when first > last, only the caption hint counts.
        for (int row = first; row <= last; ++row) width = std::max(width, cellWidth(view, row, column));
        // Columns never shrink here, so a narrow row cannot undo earlier widening.
        if (width > header->sectionSize(column)) header->resizeSection(column, width);
    }
}

}  // namespace kro::server
