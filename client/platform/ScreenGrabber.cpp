/*
 * Takes a still picture of the whole desktop and hands it to a callback. On the xcb platform it
 * first copies every screen into one image. If that gives nothing, or the platform is another, it
 * asks the desktop portal over the session D-Bus instead. On the portal route, askPortal
 * subscribes a PortalRequest to the portal's Response signal, then calls Screenshot. The request
 * keeps the callback and feeds it exactly one image, taken from the response, a failed call or the
 * timeout, and then deletes itself.
 */
#include "client/platform/ScreenGrabber.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusObjectPath>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <memory>

namespace kro::client {
namespace {

// Upper bound on the wait for a portal answer; when it runs out, the callback gets a null image.
constexpr int kPortalWaitMs = 60000;
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// The portal's answer to one request: response 0 and the picture's file.
class PortalRequest : public QObject {
    Q_OBJECT
public:
    explicit PortalRequest(ScreenGrabber::Done done, QObject* parent) : QObject(parent), m_done(std::move(done)) {}

    // Whichever comes first wins: the response, a call error or the timer. std::exchange empties
    // m_done before the call, so every later call returns at once. deleteLater also ends the
    // watcher and the timer, which live under this object.
    void finish(const QImage& picture) {
        if (!m_done) return;
        std::exchange(m_done, nullptr)(picture);
        deleteLater();
    }

public Q_SLOTS:
    // Code 0 is the portal's success. Only a local file URI is loaded; a file that fails to load
    // still yields a null QImage.
    void response(uint code, const QVariantMap& results) {
        const QUrl uri(results.value(QStringLiteral("uri")).toString());
        finish(code == 0 && uri.isLocalFile() ? QImage(uri.toLocalFile()) : QImage());
    }

private:
    ScreenGrabber::Done m_done;
};

}  // namespace

// The canvas is the union of all screen geometries, scaled by the highest pixel ratio so the
// densest screen keeps its pixels. Example: 1920x1080 at (0,0) with ratio 1 plus 1280x1024 at
// (1920,0) with ratio 2 gives a 3200x1080 desktop and a 6400x2160 image. Gaps stay black, and
// offsets are taken from the union's top-left, so negative screen origins work.
QImage ScreenGrabber::grabScreens() {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty()) return {};
    QRect desktop;
    qreal ratio = 1;
    for (QScreen* screen : screens) {
        desktop |= screen->geometry();
        ratio = std::max(ratio, screen->devicePixelRatio());
    }
    QImage picture(desktop.size() * ratio, QImage::Format_RGB32);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::black);
    QPainter painter(&picture);
    bool any = false;
    for (QScreen* screen : screens) {
        const QPixmap shot = screen->grabWindow(0);
        if (shot.isNull()) continue;
        painter.drawPixmap(QRect(screen->geometry().topLeft() - desktop.topLeft(), screen->geometry().size()), shot);
        any = true;
    }
    return any ? picture : QImage();
}

void ScreenGrabber::grab(Done done) {
    // Copying screens directly is tried only under X11; elsewhere it goes straight to the portal.
    const QImage direct = QGuiApplication::platformName() == QLatin1String("xcb") ? grabScreens() : QImage();
    if (!direct.isNull()) return done(direct);
    askPortal(std::move(done));
}

void ScreenGrabber::askPortal(Done done) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return done({});
    auto* request = new PortalRequest(std::move(done), this);
    const QString token = QStringLiteral("kro") + QUuid::createUuid().toString(QUuid::Id128);
    // The portal derives the request path from the caller's unique bus name without its leading
    // colon and with dots as underscores, e.g. ":1.42" becomes "1_42".
    const QString sender = bus.baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString path = kPortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    // The subscription is made before the call so that a quick Response cannot be missed.
    bus.connect(kPortalService, path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"),
                request, SLOT(response(uint, QVariantMap)));
    QDBusMessage ask = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                      QStringLiteral("org.freedesktop.portal.Screenshot"),
                                                      QStringLiteral("Screenshot"));
    // Empty parent window, a handle_token that fixes the request path built above, and no dialog
    // for the user.
    ask << QString() << QVariantMap{{QStringLiteral("handle_token"), token}, {QStringLiteral("interactive"), false}};
    auto* call = new QDBusPendingCallWatcher(bus.asyncCall(ask), request);
    connect(call, &QDBusPendingCallWatcher::finished, request, [request](QDBusPendingCallWatcher* watcher) {
        // Only a failed call ends the request here; a successful reply carries just the request
        // path, and the picture comes later through Response.
        if (QDBusPendingReply<QDBusObjectPath>(*watcher).isError()) request->finish({});
        watcher->deleteLater();
    });
    QTimer::singleShot(kPortalWaitMs, request, [request] { request->finish({}); });
}

}  // namespace kro::client

#include "ScreenGrabber.moc"
