#pragma once

class QTableView;

namespace kro::server {

// Column widths of the window's grids: every caption and every measured cell on one line.

// Fits every column to its caption and to the rows the view measures; a column never grows past
// widest (logical pixels) unless its caption needs more.
void fitColumnsToContents(QTableView* view, int widest);

// Widens, never narrows, each column to its caption and to the cells of rows first to last: cheap
// enough to run whenever rows arrive or change.
void widenColumnsForRows(QTableView* view, int first, int last);

}  // namespace kro::server
