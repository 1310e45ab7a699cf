/*
 * Reads the user's idle time through the X11 screen-saver extension, on the application's own
 * display connection. There is no result without a Qt application, off X11, without the extension
 * or when the query fails.
 */
#include "client/platform/X11Idle.h"

#include <QGuiApplication>

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace kro::client {

std::optional<std::chrono::milliseconds> x11IdleTime() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) return std::nullopt;
    int eventBase = 0;
    int errorBase = 0;
    if (!XScreenSaverQueryExtension(display, &eventBase, &errorBase)) return std::nullopt;
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (!info) return std::nullopt;
    std::optional<std::chrono::milliseconds> idle;
    // idle stays empty if the query fails; info is freed on both paths.
    if (XScreenSaverQueryInfo(display, DefaultRootWindow(display), info)) idle = std::chrono::milliseconds(info->idle);
    XFree(info);
    return idle;
}

}  // namespace kro::client
