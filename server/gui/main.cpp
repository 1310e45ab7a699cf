// KROServer: the server with its administrator's window.
#include <QApplication>

#include <csignal>

#include "server/core/HeapTrimmer.h"
#include "server/gui/ServerController.h"
#include "server/gui/ServerMainWindow.h"
#include "server/gui/ServerResources.h"
#include "ui/Prompter.h"
#include "ui/QtTexts.h"
#include "ui/SingleInstance.h"
#include "ui/Skin.h"
#include "ui/TranslationTable.h"

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    kro::server::HeapTrimmer::tuneAllocator();
    QApplication application(argc, argv);
    kro::server::loadServerResources();
    kro::TranslationTable::setProgramLanguage(kro::TranslationTable::desktopLanguage());
    kro::loadQtTexts(application, kro::TranslationTable::programLanguage());
    // One server per machine account: a second one ends at once, silently.
    const kro::SingleInstance instance(QStringLiteral("ORNServer"));
    if (!instance.isFirst()) return 0;
    // The name, not a display name: Qt appends a display name to every window title, and the
    // main window's "KRO Server Manager" would carry the product twice. Message boxes take it.
    QApplication::setApplicationName(QStringLiteral("Kestrova Server"));
    QApplication::setQuitOnLastWindowClosed(false);
    kro::applySkin(application);

    // Like kroserverd: the data lives beside the program unless --data-dir names another folder.
    QString dataDir = QApplication::applicationDirPath();
    const QStringList args = QApplication::arguments();
    const int at = args.indexOf(QStringLiteral("--data-dir"));
    if (at > 0 && at + 1 < args.size()) dataDir = args[at + 1];

    kro::server::ServerController controller(dataDir);
    kro::MessageBoxPrompter prompter(QApplication::applicationDisplayName());
    kro::server::ServerMainWindow window(controller, prompter);
    QObject::connect(&window, &kro::server::ServerMainWindow::closed, &application, &QApplication::quit);
    if (!window.openAndStart()) return 1;
    window.show();
    return application.exec();
}
