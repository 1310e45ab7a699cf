#pragma once

#include <QImage>
#include <QObject>

#include <functional>

namespace kro::client {

// A still picture of the whole desktop, every screen in its place, at the screens' own
// resolution. Under X11 it is read directly; where that gives nothing (Wayland), the desktop
// portal is asked; with neither, the picture is null.
class ScreenGrabber : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const QImage&)>;
    explicit ScreenGrabber(QObject* parent = nullptr) : QObject(parent) {}

    // done runs once, on this thread, with the picture or a null one.
    void grab(Done done);
    // The screens as X11 shows them; null where the windowing system gives no picture.
    static QImage grabScreens();

private:
    void askPortal(Done done);
};

}  // namespace kro::client
