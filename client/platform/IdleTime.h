#pragma once

#include <QObject>

#include <chrono>

namespace kro::client {

// How long the user has not touched keyboard or mouse. On an X11 desktop the display server
// knows (screen-saver extension); elsewhere the time since the last input to this program's own
// windows stands in.
class IdleTime : public QObject {
    Q_OBJECT
public:
    explicit IdleTime(QObject* parent = nullptr);
    std::chrono::milliseconds idle() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::chrono::steady_clock::time_point m_lastInput;
};

}  // namespace kro::client
