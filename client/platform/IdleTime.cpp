/*
 * Tells how long the user has been idle. When x11IdleTime gives a value, that is used. Otherwise
 * the answer is the time since the last key, button, move, wheel or touch event that reached this
 * application, which the filter installed on the application records.
 */
#include "client/platform/IdleTime.h"

#include <QEvent>
#include <QGuiApplication>

#include "client/platform/X11Idle.h"

namespace kro::client {
namespace {

bool isInput(QEvent::Type type) {
    switch (type) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
            return true;
        default:
            return false;
    }
}

}  // namespace

IdleTime::IdleTime(QObject* parent) : QObject(parent), m_lastInput(std::chrono::steady_clock::now()) {
    // Without a GUI application no filter is installed, so the fallback idle time just grows from
    // construction.
    if (qGuiApp) qGuiApp->installEventFilter(this);
}

std::chrono::milliseconds IdleTime::idle() const {
    // The display's value, when there is one, takes priority over the application's own record.
    if (const auto fromDisplay = x11IdleTime()) return *fromDisplay;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_lastInput);
}

bool IdleTime::eventFilter(QObject* watched, QEvent* event) {
    if (isInput(event->type())) m_lastInput = std::chrono::steady_clock::now();
    return QObject::eventFilter(watched, event);
}

}  // namespace kro::client
