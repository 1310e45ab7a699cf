/*
 * Checks the client's desktop integration: the autostart entry file and its icon, the options
 * dialog's autostart box, bringing a put-away window back, and message alerts sent to a desktop
 * notification service. init() points XDG_CONFIG_HOME and XDG_DATA_HOME into a fresh temporary
 * folder before every case, so AutostartEntry writes its entry and icon there. Cases then read the
 * written file with small helpers: entryValue takes one key's raw value, and readExecArgument
 * undoes the string escapes and then the quoting of Exec. That lets each program path be compared
 * with the path that was given.
 */
#include "client/platform/AutostartEntry.h"

#include <QCheckBox>
#include <QLabel>
#include <QStatusBar>

#include "ClientFixture.h"
#include "client/windows/ClientResources.h"
#include "client/windows/Conversations.h"
#include "client/windows/OptionsDialog.h"
#include "tests/ui/NotificationService.h"

using namespace kro::test;
using kro::client::AutostartEntry;

namespace {

// The Qt resource icon handed to every entry; the first case checks that the icon copied under the
// data folder has exactly these bytes.
const QString kIcon = QStringLiteral(":/images/client.svg");

// The character a string escape of a desktop entry stands for.
QChar unescaped(QChar escape) {
    // Maps the desktop entry string escapes \n, \t, \r and \s; any other character stands for
    // itself, so an escaped backslash or quote gives a plain backslash or quote for the second
    // pass to handle.
    switch (escape.unicode()) {
        case 'n':
            return QLatin1Char('\n');
        case 't':
            return QLatin1Char('\t');
        case 'r':
            return QLatin1Char('\r');
        case 's':
            return QLatin1Char(' ');
        default:
            return escape;
    }
}

// An Exec argument as a desktop reads it: string escapes first, then the quoting.
QString readExecArgument(const QString& value) {
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // First pass: a backslash with a character after it becomes what that escape stands for,
        // and a lone backslash at the very end is kept. For example, the stored text
        // "/opt/\\$HOME/KROClient" becomes "/opt/\$HOME/KROClient" here and "/opt/$HOME/KROClient"
        // after the second pass.
        if (value[i] == QLatin1Char('\\') && i + 1 < value.size()) {
            text += unescaped(value[++i]);
        } else {
            text += value[i];
        }
    }
    // After the first pass the whole value must be one quoted argument; anything else gives an
    // empty string, so the comparisons that use it fail.
    if (!text.startsWith(QLatin1Char('"')) || !text.endsWith(QLatin1Char('"'))) return QString();
    QString argument;
    // Second pass: walks the characters between the outer quotes, skipping the first character of
    // each backslash pair or percent pair and keeping the one after it.
    for (qsizetype i = 1; i + 1 < text.size(); ++i) {
        // A backslash takes the next character as it is; "%%" is one "%".
        if (text[i] == QLatin1Char('\\') || text[i] == QLatin1Char('%')) ++i;
        argument += text[i];
    }
    return argument;
}

// The value of one key of the entry file.
QString entryValue(const QString& key) {
    // Follows AutostartEntry::filePath(), so it reads whatever XDG_CONFIG_HOME currently names; a
    // missing or unreadable file gives an empty string.
    QFile file(AutostartEntry::filePath());
    if (!file.open(QIODevice::ReadOnly)) return QString();
    for (const QByteArray& line : file.readAll().split('\n')) {
        // Only a line that starts with exactly "key=" matches, and the first such line wins; the
        // value is the rest of the line, untrimmed and with its quotes.
        if (line.startsWith(key.toUtf8() + '=')) return QString::fromUtf8(line.mid(key.size() + 1));
    }
    return QString();
}

bool writeFile(const QString& path, const QByteArray& contents) {
    // Parent folders are made first so an entry can be planted before the autostart folder exists;
    // true only when every byte was written.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

}  // namespace

// Qt Test cases for the autostart entry, the options dialog and desktop notices; every private
// slot is one case.
class DesktopIntegrationTest : public QObject {
    Q_OBJECT
private:
    // Replaced in each init(), which deletes the previous case's folder along with its entry and
    // icon.
    std::unique_ptr<QTemporaryDir> m_home;

private Q_SLOTS:
    void initTestCase() { loadClientResources(); }

    // Every case has configuration and data folders of its own.
    void init() {
        // Environment changes persist between cases, so setting both variables here also undoes
        // cases that point XDG_CONFIG_HOME at a blocked path.
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        qputenv("XDG_CONFIG_HOME", QDir(m_home->path()).filePath("config").toUtf8());
        qputenv("XDG_DATA_HOME", QDir(m_home->path()).filePath("data").toUtf8());
    }

    void anEntryIsWrittenAndRemoved() {
        // Paths expected under the case's temporary home, built from the XDG folders that init()
        // set.
        const QString entryFile = QDir(m_home->path()).filePath("config/autostart/KROClient.desktop");
        const QString iconFile =
            QDir(m_home->path()).filePath("data/icons/hicolor/scalable/apps/KROClient.svg");
        QCOMPARE(AutostartEntry::filePath(), entryFile);
        // A fresh home has no entry, so it must read as off before anything is written.
        QVERIFY(!AutostartEntry::isOn());

        // The program path holds a space, which the expected Exec line shows written as a single
        // quoted argument.
        const AutostartEntry entry("/opt/KRO Client/bin/KROClient", "Kestrova Client", kIcon);
        QString error;
        QVERIFY2(entry.write(&error), qPrintable(error));
        QVERIFY(AutostartEntry::isOn());
        QFile file(entryFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Icon names the absolute path of the copied icon, not the resource path the entry was
        // given.
        const QString expected = QStringLiteral(
                                     "[Desktop Entry]\n"
                                     "Type=Application\n"
                                     "Name=Kestrova Client\n"
                                     "Exec=\"/opt/KRO Client/bin/KROClient\"\n"
                                     "Icon=%1\n"
                                     "X-GNOME-Autostart-enabled=true\n")
                                     .arg(iconFile);
        QCOMPARE(QString::fromUtf8(file.readAll()), expected);
        QFile icon(iconFile), source(kIcon);
        QVERIFY(icon.open(QIODevice::ReadOnly) && source.open(QIODevice::ReadOnly));
        QCOMPARE(icon.readAll(), source.readAll());
        // The copy must be writable, so a later write can overwrite it and remove can delete it.
        QVERIFY(QFileInfo(iconFile).isWritable());

        // Written again (a program that moved): the entry takes the new place.
        QVERIFY(AutostartEntry("/usr/bin/KROClient", "Kestrova Client", kIcon).write(&error));
        // entryValue returns the value with its quotes, so the new path is compared quoted.
        QCOMPARE(entryValue("Exec"), QStringLiteral("\"/usr/bin/KROClient\""));

        // Removal takes away both the entry and the copied icon.
        QVERIFY(AutostartEntry::remove(&error));
        QVERIFY(!QFileInfo::exists(entryFile));
        QVERIFY(!QFileInfo::exists(iconFile));
        QVERIFY(!AutostartEntry::isOn());
        QVERIFY(AutostartEntry::remove(&error));  // nothing there: nothing to do
    }

    // Each row pairs a program path with the Exec value exactly as the file must hold it, as C++
    // literals.
    void theProgramIsOneQuotedArgument_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("exec");
        // exec: the value as the file holds it.
        QTest::newRow("plain") << "/usr/bin/KROClient"
                               << "\"/usr/bin/KROClient\"";
        QTest::newRow("spaces") << "/home/a b/KRO Client"
                                << "\"/home/a b/KRO Client\"";
        // The file holds "/opt/\\$HOME/KROClient": the dollar is escaped for the argument, and
        // that backslash is then doubled as a string escape.
        QTest::newRow("dollar") << "/opt/$HOME/KROClient"
                                << "\"/opt/\\\\$HOME/KROClient\"";
        QTest::newRow("double quote") << "/opt/say \"hi\"/KROClient"
                                      << "\"/opt/say \\\\\"hi\\\\\"/KROClient\"";
        // One backslash in the path becomes four in the file: doubled as an argument escape, then
        // doubled again as a string escape.
        QTest::newRow("backslash") << "/opt/back\\slash/KROClient"
                                   << "\"/opt/back\\\\\\\\slash/KROClient\"";
        QTest::newRow("back quote") << "/opt/`id`/KROClient"
                                    << "\"/opt/\\\\`id\\\\`/KROClient\"";
        // A percent sign is doubled, so "%u" in a path is not read as a field code.
        QTest::newRow("percent") << "/opt/100%u/KROClient"
                                 << "\"/opt/100%%u/KROClient\"";
        // These characters are written unchanged between the quotes.
        QTest::newRow("shell characters") << "/opt/a'b;c&d|e*f?g#h(i)j<k>l~m/KROClient"
                                          << "\"/opt/a'b;c&d|e*f?g#h(i)j<k>l~m/KROClient\"";
        // A line break and a tab in the path are stored as the string escapes \n and \t.
        QTest::newRow("line break and tab") << "/opt/a\nb\tc/KROClient"
                                            << "\"/opt/a\\nb\\tc/KROClient\"";
        // Non-ASCII text is stored as UTF-8 unchanged, which entryValue decodes.
        QTest::newRow("not ASCII") << "/home/张三/KROClient"
                                   << "\"/home/张三/KROClient\"";
    }

    // Checks both the literal stored text and that reading it back as a desktop would gives the
    // original path.
    void theProgramIsOneQuotedArgument() {
        QFETCH(QString, program);
        QString error;
        QVERIFY2(AutostartEntry(program, "KRO", kIcon).write(&error), qPrintable(error));
        QTEST(entryValue("Exec"), "exec");
        QCOMPARE(readExecArgument(entryValue("Exec")), program);
    }

    // Each row adds one line to a hand-written entry; "on" is what isOn() must then report.
    void anEntryTheDesktopSwitchedOffIsOff_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("on");
        QTest::newRow("enabled") << QByteArray("X-GNOME-Autostart-enabled=true") << true;
        QTest::newRow("disabled") << QByteArray("X-GNOME-Autostart-enabled=false") << false;
        // Spaces around the equals sign still count as the switch being off.
        QTest::newRow("disabled, with spaces") << QByteArray("X-GNOME-Autostart-enabled = false") << false;
        QTest::newRow("hidden") << QByteArray("Hidden=true") << false;
        QTest::newRow("not hidden") << QByteArray("Hidden=false") << true;
    }

    void anEntryTheDesktopSwitchedOffIsOff() {
        QFETCH(QByteArray, line);
        // Written directly rather than through AutostartEntry::write, as a desktop's own settings
        // tool would leave it.
        QVERIFY(writeFile(AutostartEntry::filePath(),
                          "[Desktop Entry]\nType=Application\nName=KRO\nExec=KROClient\n" + line + "\n"));
        QTEST(AutostartEntry::isOn(), "on");
    }

    // Points XDG_CONFIG_HOME at a regular file, so the autostart folder below it cannot be made;
    // write must fail, name that path in its error and leave the entry off.
    void aFolderThatCannotBeMadeIsReported() {
        // A file where the configuration folder should be: no permission setting (not even root's) helps.
        const QString blocked = QDir(m_home->path()).filePath("blocked");
        QVERIFY(writeFile(blocked, "a file"));
        qputenv("XDG_CONFIG_HOME", blocked.toUtf8());
        QString error;
        QVERIFY(!AutostartEntry("/usr/bin/KROClient", "KRO", kIcon).write(&error));
        QVERIFY2(error.contains(blocked), qPrintable(error));
        QVERIFY(!AutostartEntry::isOn());
    }

    void theOptionsBoxShowsAndChangesTheEntry() {
        Fixture f;
        {
            // Each dialog lives in its own block, and the file is checked only after that dialog
            // is gone.
            OptionsDialog options(nullptr, f.store, "alice", "pw");
            QVERIFY(!options.autostartBox()->isChecked());
            QCOMPARE(options.autostartBox()->text(), QStringLiteral("Start when I sign in to the desktop"));
            options.autostartBox()->setChecked(true);
            options.okClicked();
            QCOMPARE(options.result(), int(QDialog::Accepted));
        }
        QVERIFY(AutostartEntry::isOn());
        // The entry the dialog writes runs the current executable, here the test binary itself.
        QCOMPARE(readExecArgument(entryValue("Exec")), QCoreApplication::applicationFilePath());
        QCOMPARE(entryValue("Name"), QStringLiteral("Kestrova Client"));
        {
            OptionsDialog options(nullptr, f.store, "alice", "pw");
            QVERIFY(options.autostartBox()->isChecked());
            options.autostartBox()->setChecked(false);
            options.okClicked();
        }
        // Unchecking the box and pressing OK deletes the entry file.
        QVERIFY(!QFileInfo::exists(AutostartEntry::filePath()));
    }

    // An entry the dialog did not write still counts as on; saving another setting with the box
    // left checked must keep that file byte for byte.
    void savingOtherOptionsLeavesTheEntryAsItIs() {
        const QByteArray own = "[Desktop Entry]\nType=Application\nName=Mine\nExec=/somewhere/else\n";
        QVERIFY(writeFile(AutostartEntry::filePath(), own));
        Fixture f;
        OptionsDialog options(nullptr, f.store, "alice", "pw");
        QVERIFY(options.autostartBox()->isChecked());
        options.box(Setting::kPopMsg)->setChecked(false);
        options.okClicked();
        QCOMPARE(f.store.flag(Setting::kPopMsg, "alice"), false);
        QFile file(AutostartEntry::filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), own);
    }

    // With the folder blocked, OK rejects the dialog, shows the reason in the autostart label and
    // unchecks the box to match the disk; the other changed setting is not stored either.
    void aFailedChangeKeepsTheOptionsOpenWithTheReason() {
        const QString blocked = QDir(m_home->path()).filePath("blocked");
        QVERIFY(writeFile(blocked, "a file"));
        qputenv("XDG_CONFIG_HOME", blocked.toUtf8());
        Fixture f;
        OptionsDialog options(nullptr, f.store, "alice", "pw");
        QVERIFY(!options.autostartProblem()->isVisibleTo(&options));
        options.autostartBox()->setChecked(true);
        options.box(Setting::kPopMsg)->setChecked(false);
        options.okClicked();
        QCOMPARE(options.result(), int(QDialog::Rejected));
        QVERIFY(options.autostartProblem()->isVisibleTo(&options));
        QVERIFY(options.autostartProblem()->text().startsWith(
            "The desktop's autostart entry could not be changed:"));
        QVERIFY(options.autostartProblem()->text().contains(blocked));
        QVERIFY(!options.autostartBox()->isChecked());
        QCOMPARE(f.store.flag(Setting::kPopMsg, "alice"), true);  // nothing saved yet
    }

    // The window is minimized and then hidden; bringToFront must show it, restore it from
    // minimized and make it the active window.
    void aSecondStartBringsBackTheWindowPutAway() {
        Fixture f;
        ClientMainWindow window(f.session, f.prompter, f.sounds);
        window.showMinimized();
        window.hide();
        window.bringToFront();
        QVERIFY(window.isVisible());
        QVERIFY(!window.isMinimized());
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }

    // Without a tray (offscreen has none) a message alert goes to the desktop's notification
    // service as well as to the status line.
    void aMessageAlertWithoutATrayIsADesktopNotice() {
        NotificationService service(QStringList{"body", "body-markup"});
        QVERIFY2(service.start(), "run this test under dbus-run-session");
        Fixture f;
        ClientMainWindow window(f.session, f.prompter, f.sounds);
        // Emitted directly, with markup characters in the text, instead of receiving a real
        // message.
        Q_EMIT window.conversations().messageBalloon("bob says:", "<hello> & bye");
        QTRY_COMPARE(service.summaries(), QStringList{"bob says:"});
        QCOMPARE(service.notices.front().body, QStringLiteral("&lt;hello&gt; &amp; bye"));
        QCOMPARE(service.notices.front().appName, QStringLiteral("KRO"));
        // The status line gets summary and body joined by a space, unescaped.
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("bob says: <hello> & bye"));
    }
};

// QTEST_MAIN, since the cases build dialogs and windows.
QTEST_MAIN(DesktopIntegrationTest)
#include "DesktopIntegrationTest.moc"
