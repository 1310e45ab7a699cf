#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

#include "client/platform/AudioDevice.h"
#include "client/platform/Camera.h"

namespace kro::client {

// What the tuning wizard offers and opens: the desktop's devices, or stand-ins for tests.
struct TuningDevices {
    struct Device {
        QByteArray id;  // stable across starts of the program
        QString description;
    };

    QList<Device> microphones;
    QList<Device> speakers;
    QList<Device> cameras;
    std::function<std::unique_ptr<AudioInput>(const QByteArray& id)> microphone;
    std::function<std::unique_ptr<AudioOutput>(const QByteArray& id)> speaker;
    // The camera's id goes with its start settings.
    std::function<std::unique_ptr<Camera>()> camera;

    // The desktop's devices as they are connected now.
    static TuningDevices desktop();
};

}  // namespace kro::client
