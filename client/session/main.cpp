// KROClient: the messenger in the tray.
#include <QApplication>
#include <QDir>
#include <QStandardPaths>

#include <csignal>

#include "client/platform/SoundPlayer.h"
#include "client/session/ClientResources.h"
#include "client/session/LocalStore.h"
#include "client/session/MainDm.h"
#include "client/session/MainFrm.h"
#include "ui/Prompter.h"
#include "ui/Skin.h"
#include "ui/TranslationTable.h"

int main(int argc, char** argv) {
    // Writing to a socket whose peer has gone raises SIGPIPE, which would end the process.
    // Ignoring the signal makes the write fail with an error instead.
    std::signal(SIGPIPE, SIG_IGN);
    QApplication application(argc, argv);
    kro::loadClientResources();
    QApplication::setApplicationName(QStringLiteral("KROClient"));
    QApplication::setApplicationDisplayName(QStringLiteral("Kestrova Client"));
    // The window hides instead of closing, so hiding the last window must not quit. The program
    // quits when the window emits closed.
    QApplication::setQuitOnLastWindowClosed(false);
    kro::applySkin(application);
    const kro::TranslationTable texts(QStringLiteral(":/lang/ClientMainFrm.tsv"));
    kro::MessageBoxPrompter prompter;

    // One database per desktop account.
    const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dataDir);
    kro::LocalStore store;
    // Without its local database the client cannot run, so the user is told and the process exits
    // with 1.
    if (!store.open(QDir(dataDir).filePath(QStringLiteral("KROClient.db")), nullptr)) {
        prompter.error(nullptr, texts(QStringLiteral("s_reinstall")));
        return 1;
    }
    kro::TdmMain dm(store);
    dm.DataModuleCreate();
    // A UDP port that cannot be bound is reported, but the client carries on.
    if (!dm.BindUdpPort()) prompter.information(nullptr, texts(QStringLiteral("s_udpfail")));

    kro::QtSoundPlayer sounds;
    kro::client::TfrmMain window(dm, prompter, sounds);
    QObject::connect(&window, &kro::client::TfrmMain::closed, &application, &QApplication::quit);
    window.show();
    dm.tmMain().start();
    dm.tmAlive().start();
    window.FormCreate();
    return application.exec();
}
