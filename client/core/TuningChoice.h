#pragma once

#include <QByteArray>

namespace kro::client {

class LocalStore;

// The devices and volumes calls use, as the tuning wizard stores them: devices by their stable
// ids, an empty id when none was chosen, and volumes from 0 (silent) to kFullVolume.
struct TuningChoice {
    static constexpr int kFullVolume = 65535;

    QByteArray microphoneId;
    QByteArray speakerId;
    QByteArray cameraId;
    int microphoneVolume = kFullVolume;
    int speakerVolume = kFullVolume;

    static TuningChoice load(LocalStore& store);
    void save(LocalStore& store) const;
    // A stored volume as the volume of a stream, 0 to 1.
    static float streamVolume(int volume);

    friend bool operator==(const TuningChoice&, const TuningChoice&) = default;
};

}  // namespace kro::client
