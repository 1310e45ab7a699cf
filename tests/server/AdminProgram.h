#pragma once

#include <QString>
#include <QStringList>

namespace kro::test {

struct AdminRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// kroadmin as a shell runs it, to its end.
AdminRun runKroAdmin(const QStringList& args);

}  // namespace kro::test
