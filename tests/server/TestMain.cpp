#include <gtest/gtest.h>

#include <QCoreApplication>

#include <csignal>

// Qt finds its SQL drivers through the application object.
int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
