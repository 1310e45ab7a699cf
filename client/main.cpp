// KROClient: the messenger in the tray.
#include <QApplication>
#include <QDir>
#include <QStandardPaths>

#include <csignal>

#include "client/platform/SoundPlayer.h"
#include "client/windows/ClientResources.h"
#include "client/core/LocalStore.h"
#include "client/core/ClientSession.h"
#include "client/windows/ClientMainWindow.h"
#include "ui/CommandLine.h"
#include "ui/Prompter.h"
#include "ui/QtTexts.h"
#include "ui/SingleInstance.h"
#include "ui/Skin.h"
#include "ui/TranslationTable.h"

int main(int argc, char** argv) {
    kro::CommandLine commandLine(QStringLiteral("KROClient"), QStringLiteral(KRO_VERSION),
                                 QStringLiteral("The KRO messenger in the tray."));
    // answerHelpOrVersion runs before the QApplication is made; when it has answered --help or
    // --version, its exit code ends the program.
    if (const auto answered = commandLine.answerHelpOrVersion(argc, argv)) return *answered;
    // With SIGPIPE ignored, a write to a closed socket or pipe fails with an error instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    QApplication application(argc, argv);
    // A bad command line ends with the usage exit code before any resource, window or database is
    // touched.
    if (!commandLine.parse(QApplication::arguments())) return kro::CommandLine::kExitUsage;
    kro::client::loadClientResources();
    QApplication::setApplicationName(QStringLiteral("KROClient"));
    kro::TranslationTable::setProgramLanguage(kro::TranslationTable::desktopLanguage());
    kro::loadQtTexts(application, kro::TranslationTable::programLanguage());
    const kro::TranslationTable texts(QStringLiteral(":/lang/ClientMainFrm.tsv"));
    // The program stays in the tray with no window open, so only the window's closed signal,
    // connected below, ends it.
    QApplication::setQuitOnLastWindowClosed(false);
    kro::applySkin(application);
    // No display name for the application: the desktop would add it to every window's own title.
    kro::MessageBoxPrompter prompter(texts(QStringLiteral("s_apptitle")));

    // One client per desktop account: a second start brings the first one's window to the front.
    kro::SingleInstance instance(QStringLiteral("KROClient"));
    // The check comes before the database is opened, so a second start never touches the first
    // one's database. It exits with 0 even when the first one does not answer.
    if (!instance.isFirst()) {
        if (!instance.activateFirst()) qWarning("KROClient runs already but does not answer");
        return 0;
    }

    // One database per desktop account.
    const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dataDir);
    kro::client::LocalStore store;
    // Without its database the client cannot run: the user sees the s_reinstall text and the
    // program ends with 1 before any window exists.
    if (!store.open(QDir(dataDir).filePath(QStringLiteral("KROClient.db")), nullptr)) {
        prompter.error(nullptr, texts(QStringLiteral("s_reinstall")));
        return 1;
    }
    kro::client::ClientSession session(store);
    session.start();
    // A UDP port that cannot be bound is only reported; the session keeps running without it.
    if (!session.bindUdpPort()) prompter.information(nullptr, texts(QStringLiteral("s_udpfail")));

    kro::client::QtSoundPlayer sounds;
    // The window takes the session, prompter and sounds declared above, so they are destroyed
    // after it.
    kro::client::ClientMainWindow window(session, prompter, sounds);
    QObject::connect(&window, &kro::client::ClientMainWindow::closed, &application, &QApplication::quit);
    QObject::connect(&instance, &kro::SingleInstance::activationRequested, &window,
                     &kro::client::ClientMainWindow::bringToFront);
    window.show();
    // startUp runs after show, once the window is on screen.
    window.startUp();
    return application.exec();
}
