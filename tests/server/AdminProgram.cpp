/*
 * Runs the kroadmin program with the given arguments, waits up to two minutes, and returns its
 * exit code and both output streams.
 */
#include "AdminProgram.h"

#include <gtest/gtest.h>

#include <QProcess>

namespace kro::test {

AdminRun runKroAdmin(const QStringList& args) {
    QProcess admin;
    admin.start(QStringLiteral(KROADMIN_PATH), args);
    const bool finished = admin.waitForFinished(120000);
    EXPECT_TRUE(finished && admin.exitStatus() == QProcess::NormalExit) << "kroadmin did not end by itself";
    // On timeout the caller gets a default AdminRun, with exit code -1 and empty texts.
    if (!finished) return {};
    return {admin.exitCode(), QString::fromUtf8(admin.readAllStandardOutput()),
            QString::fromUtf8(admin.readAllStandardError())};
}

}  // namespace kro::test
