// KROServer: the server with its administrator's window.
#include <QApplication>

#include <csignal>

#include "server/core/HeapTrimmer.h"
#include "server/gui/ServerController.h"
#include "server/gui/ServerMainWindow.h"
#include "server/gui/ServerResources.h"
#include "ui/CommandLine.h"
#include "ui/Prompter.h"
#include "ui/QtTexts.h"
#include "ui/SingleInstance.h"
#include "ui/Skin.h"
#include "ui/TranslationTable.h"

int main(int argc, char** argv) {
    kro::CommandLine commandLine(QStringLiteral("KROServer"), QStringLiteral(KRO_VERSION),
                                 QStringLiteral("The KRO server with its administrator's window."));
    const QCommandLineOption dataDirOption(QStringLiteral("data-dir"),
                                           QStringLiteral("The folder of config.ini, KROServer.db and the "
                                                          "upload folder (default: the program's folder)."),
                                           QStringLiteral("DIR"));
    commandLine.addOption(dataDirOption);
    if (const auto answered = commandLine.answerHelpOrVersion(argc, argv)) return *answered;
    std::signal(SIGPIPE, SIG_IGN);
    kro::server::HeapTrimmer::tuneAllocator();
    QApplication application(argc, argv);
    if (!commandLine.parse(QApplication::arguments())) return kro::CommandLine::kExitUsage;
    kro::server::loadServerResources();
    kro::TranslationTable::setProgramLanguage(kro::TranslationTable::desktopLanguage());
    kro::loadQtTexts(application, kro::TranslationTable::programLanguage());
    // One server per machine account: a second start brings the first one's window to the front.
    kro::SingleInstance instance(QStringLiteral("ORNServer"));
    if (!instance.isFirst()) {
        if (!instance.activateFirst()) qWarning("KROServer runs already but does not answer");
        return 0;
    }
    // The name, not a display name: Qt appends a display name to every window title, and the
    // main window's "KRO Server Manager" would carry the product twice. Message boxes take it.
    QApplication::setApplicationName(QStringLiteral("Kestrova Server"));
    QApplication::setQuitOnLastWindowClosed(false);
    kro::applySkin(application);

    // Like kroserverd: the data lives beside the program unless --data-dir names another folder.
    QString dataDir = commandLine.value(dataDirOption);
    if (dataDir.isEmpty()) dataDir = QApplication::applicationDirPath();

    kro::server::ServerController controller(dataDir);
    kro::MessageBoxPrompter prompter(QApplication::applicationDisplayName());
    kro::server::ServerMainWindow window(controller, prompter);
    QObject::connect(&window, &kro::server::ServerMainWindow::closed, &application, &QApplication::quit);
    QObject::connect(&instance, &kro::SingleInstance::activationRequested, &window,
                     &kro::server::ServerMainWindow::bringToFront);
    if (!window.openAndStart()) return 1;
    window.show();
    return application.exec();
}
