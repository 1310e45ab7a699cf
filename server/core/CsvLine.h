#pragma once

#include <QByteArray>
#include <QStringList>

namespace kro::server {

// One record of comma-separated values in UTF-8, ended by CR LF. A field that holds a comma, a
// quote or a line break is quoted and its quotes doubled, so that CsvReader gives back the same
// fields.
QByteArray csvLine(const QStringList& fields);

}  // namespace kro::server
