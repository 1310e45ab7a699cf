/*
 * Builds the device set from Qt's multimedia lists as they stand at the call. Each list becomes id
 * and description pairs in Qt's order, and the openers create platform audio or camera objects
 * only when the wizard asks for one.
 */
#include "client/windows/TuningDevices.h"

#include <QAudioDevice>
#include <QCameraDevice>
#include <QMediaDevices>

#include "client/platform/AudioDevices.h"
#include "client/platform/QtCamera.h"

namespace kro::client {
namespace {

template <typename QtDevice>
QList<TuningDevices::Device> described(const QList<QtDevice>& devices) {
    QList<TuningDevices::Device> listed;
    for (const QtDevice& device : devices) listed.append({device.id(), device.description()});
    return listed;
}

}  // namespace

TuningDevices TuningDevices::desktop() {
    // Each audio opener fills only its own side of AudioDevices::desktop and leaves the other id
    // empty; the camera opener takes no id because the device is named later in the camera's start
    // settings.
    return {described(QMediaDevices::audioInputs()),
            described(QMediaDevices::audioOutputs()),
            described(QMediaDevices::videoInputs()),
            [](const QByteArray& id) { return AudioDevices::desktop(id, {}).microphone(); },
            [](const QByteArray& id) { return AudioDevices::desktop({}, id).speaker(); },
            [] { return std::unique_ptr<Camera>(std::make_unique<QtCamera>()); }};
}

}  // namespace kro::client
