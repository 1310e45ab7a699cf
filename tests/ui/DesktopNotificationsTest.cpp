/*
 * Tests DesktopNotifications and TrayIcon against NotificationService, a notification service the
 * test registers on its own session bus that records every notice it receives. show sends one
 * notice and, once the service answers, keeps its id so that the next notice replaces it; the body
 * is escaped only for a service that reads markup. Without a service or a bus, a notice is dropped
 * with a warning and the noticeDropped signal. TrayIcon shows a balloon where a tray exists and
 * otherwise passes the message on as a notice. Delivery is asynchronous, so checks wait with QTRY.
 */
#include "ui/DesktopNotifications.h"

#include <QApplication>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest>

#include "NotificationService.h"
#include "ui/TrayIcon.h"

using kro::DesktopNotifications;
using kro::TrayIcon;
using kro::test::NotificationService;
using namespace std::chrono_literals;

namespace {

// A tray icon whose desktop has a tray or not, as the test says; its balloons are recorded.
class TestTrayIcon : public TrayIcon {
public:
    // The tray's presence is fixed per object, so one test can use a tray icon with a tray and one
    // without, side by side.
    TestTrayIcon(QWidget* window, bool tray)
        : TrayIcon(window, QStringLiteral("hint"), QStringLiteral("Show/Hide"), QStringLiteral("Exit"),
                   [] {}),
          m_tray(tray) {}
    QStringList balloons;

protected:
    bool trayShown() const override { return m_tray; }
    void showBalloon(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon,
                     std::chrono::milliseconds) override {
        // Records each balloon as 'title|text' instead of showing it.
        balloons << title + QLatin1Char('|') + text;
    }

private:
    bool m_tray;
};

// Capabilities of a service that reads body markup; 'body' alone means the body is shown as plain
// text.
const QStringList kMarkupService{QStringLiteral("body"), QStringLiteral("body-markup"),
                                 QStringLiteral("persistence")};

}  // namespace

// Runs on a session bus of its own (see CMakeLists.txt), with the test's notification service.
class DesktopNotificationsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        // Fails early with a hint instead of letting each test fail on a missing bus.
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run this test under dbus-run-session");
    }

    void aNoticeReachesTheServiceAsPlainText_data() {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("shownSummary");
        QTest::addColumn<QString>("shownBody");
        // Under markup the body's <, & and > become entities so they show as typed, while the
        // summary is sent unchanged. A notice with no summary sends its text as the summary,
        // unescaped, with an empty body.
        QTest::newRow("service reads markup") << kMarkupService << "Bob <b>says</b>:"
                                              << "if a<b && c>d"
                                              << "Bob <b>says</b>:"
                                              << "if a&lt;b &amp;&amp; c&gt;d";
        QTest::newRow("service shows text as it is") << QStringList{"body"} << "Bob says:"
                                                     << "if a<b && c>d"
                                                     << "Bob says:"
                                                     << "if a<b && c>d";
        QTest::newRow("one line: all summary") << kMarkupService << ""
                                               << "alice <is> online"
                                               << "alice <is> online"
                                               << "";
    }

    void aNoticeReachesTheServiceAsPlainText() {
        QFETCH(QStringList, capabilities);
        QFETCH(QString, summary);
        QFETCH(QString, body);
        NotificationService service(capabilities);
        QVERIFY(service.start());
        DesktopNotifications notifications;
        notifications.show(summary, body, QStringLiteral("dialog-information"),
                           DesktopNotifications::Urgency::Normal, 7s);
        // The notice travels over the bus, so the check waits until the service has recorded it.
        QTRY_COMPARE(service.notices.size(), std::size_t(1));
        const auto& notice = service.notices.front();
        QCOMPARE(notice.appName, QStringLiteral("KRO"));
        QTEST(notice.summary, "shownSummary");
        QTEST(notice.body, "shownBody");
        QCOMPARE(notice.appIcon, QStringLiteral("dialog-information"));
        QCOMPARE(notice.replacesId, 0u);
        QCOMPARE(notice.actions, QStringList());
        // The 7 s time-out arrives in milliseconds.
        QCOMPARE(notice.expireTimeout, 7000);
        // The service reads the urgency only as a byte.
        const QVariant urgency = notice.hints.value(QStringLiteral("urgency"));
        QCOMPARE(urgency.metaType(), QMetaType::fromType<uchar>());
        // Normal urgency is sent as 1.
        QCOMPARE(urgency.toInt(), 1);
    }

    void aNoticeReplacesTheOneBefore() {
        NotificationService service(kMarkupService);
        QVERIFY(service.start());
        DesktopNotifications notifications;
        notifications.show(QStringLiteral("first"), QString(), QString(), DesktopNotifications::Urgency::Low,
                           1s);
        // shownId becomes nonzero only after the service has answered the first notice with an id,
        // which the second notice must then name to replace it.
        QTRY_VERIFY(notifications.shownId() != 0);
        const quint32 first = notifications.shownId();
        notifications.show(QStringLiteral("second"), QString(), QString(), DesktopNotifications::Urgency::Low,
                           1s);
        QTRY_COMPARE(service.notices.size(), std::size_t(2));
        QCOMPARE(service.notices[0].replacesId, 0u);
        QCOMPARE(service.notices[1].replacesId, first);
        QCOMPARE(service.notices[1].summary, QStringLiteral("second"));
    }

    void withoutAServiceANoticeIsDroppedAndALaterServiceIsFound() {
        DesktopNotifications notifications;
        QSignalSpy dropped(&notifications, &DesktopNotifications::noticeDropped);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("desktop notifications are not shown"));
        notifications.show(QStringLiteral("lost"), QString(), QString(),
                           DesktopNotifications::Urgency::Normal, 1s);
        QTRY_COMPARE(dropped.size(), 1);

        NotificationService service(QStringList{"body"});
        QVERIFY(service.start());
        // No service answered before, yet the next show reaches the newly started one, so a
        // missing service is not remembered for good. The 'body'-only service gets 'a<b'
        // unescaped.
        notifications.show(QStringLiteral("found"), QStringLiteral("a<b"), QString(),
                           DesktopNotifications::Urgency::Normal, 1s);
        QTRY_COMPARE(service.summaries(), QStringList{"found"});
        QCOMPARE(service.notices.front().body, QStringLiteral("a<b"));
        // The drop count stays at one because the second notice was delivered.
        QCOMPARE(dropped.size(), 1);
    }

    void withoutABusANoticeIsDropped() {
        DesktopNotifications notifications(QDBusConnection(QStringLiteral("no such connection")), nullptr);
        QSignalSpy dropped(&notifications, &DesktopNotifications::noticeDropped);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("desktop notifications are not shown"));
        notifications.show(QStringLiteral("lost"), QString(), QString(),
                           DesktopNotifications::Urgency::Normal, 1s);
        // With no bus the drop is reported at once, without the event loop, and its reason is 'no
        // session bus'.
        QCOMPARE(dropped.size(), 1);
        QCOMPARE(dropped.front().front().toString(), QStringLiteral("no session bus"));
    }

    void aTrayShowsABalloonAndOtherwiseTheServiceANotice_data() {
        QTest::addColumn<bool>("tray");
        QTest::addColumn<QSystemTrayIcon::MessageIcon>("icon");
        QTest::addColumn<QString>("iconName");
        QTest::addColumn<int>("urgency");
        // With a tray the message becomes a balloon and no notice. Without one, Information and
        // Warning map to icon names with urgency 1, Critical maps to dialog-error with urgency 2,
        // and NoIcon maps to no icon. The tray row's urgency is never read.
        QTest::newRow("tray") << true << QSystemTrayIcon::Warning << "" << 0;
        QTest::newRow("no tray, information")
            << false << QSystemTrayIcon::Information << "dialog-information" << 1;
        QTest::newRow("no tray, warning") << false << QSystemTrayIcon::Warning << "dialog-warning" << 1;
        QTest::newRow("no tray, critical") << false << QSystemTrayIcon::Critical << "dialog-error" << 2;
        QTest::newRow("no tray, no icon") << false << QSystemTrayIcon::NoIcon << "" << 1;
    }

    void aTrayShowsABalloonAndOtherwiseTheServiceANotice() {
        QFETCH(bool, tray);
        QFETCH(QSystemTrayIcon::MessageIcon, icon);
        NotificationService service(kMarkupService);
        QVERIFY(service.start());
        QWidget window;
        TestTrayIcon trayIcon(&window, tray);
        trayIcon.showMessage(QStringLiteral("Bob says:"), QStringLiteral("hello"), icon, 30s);
        // A notice through a tray icon without a tray follows; the bus keeps one sender's order,
        // so once it has arrived, a notice of the first would have too.
        TestTrayIcon withoutTray(&window, false);
        withoutTray.showMessage(QStringLiteral("follow-up"), QString());
        const QStringList expected = tray ? QStringList{"follow-up"} : QStringList{"Bob says:", "follow-up"};
        // With a tray only the follow-up reaches the service; without one, Bob's notice arrives
        // first.
        QTRY_COMPARE(service.summaries(), expected);
        QCOMPARE(trayIcon.balloons, tray ? QStringList{"Bob says:|hello"} : QStringList());
        if (tray) return;
        const auto& notice = service.notices.front();
        QCOMPARE(notice.body, QStringLiteral("hello"));
        QTEST(notice.appIcon, "iconName");
        QTEST(notice.hints.value(QStringLiteral("urgency")).toInt(), "urgency");
        // The 30 s balloon time-out becomes the notice's 30000 ms.
        QCOMPARE(notice.expireTimeout, 30000);
    }
};

QTEST_MAIN(DesktopNotificationsTest)
#include "DesktopNotificationsTest.moc"
