/*
 * Loads and saves the call devices and volumes as shared settings. Volumes are clamped to 0
 * through kFullVolume both when read and when written, so an out-of-range stored value never
 * reaches callers or the store, and streamVolume() maps a volume onto 0.0 to 1.0.
 */
#include "client/core/TuningChoice.h"

#include <QString>

#include <algorithm>

#include "client/core/LocalStore.h"

namespace kro::client {
namespace {

int withinRange(int volume) {
    return std::clamp(volume, 0, TuningChoice::kFullVolume);
}

}  // namespace

TuningChoice TuningChoice::load(LocalStore& store) {
    TuningChoice choice;
    // Device ids are stored as text and held as UTF-8 bytes; empty means no device was chosen.
    choice.microphoneId = store.text(Setting::kDstMic).toUtf8();
    choice.speakerId = store.text(Setting::kDstSpk).toUtf8();
    choice.cameraId = store.text(Setting::kCamDriver).toUtf8();
    choice.microphoneVolume = withinRange(store.number(Setting::kCntMic));
    choice.speakerVolume = withinRange(store.number(Setting::kCntSpk));
    return choice;
}

void TuningChoice::save(LocalStore& store) const {
    store.setText(Setting::kDstMic, {}, QString::fromUtf8(microphoneId));
    store.setText(Setting::kDstSpk, {}, QString::fromUtf8(speakerId));
    store.setText(Setting::kCamDriver, {}, QString::fromUtf8(cameraId));
    store.setNumber(Setting::kCntMic, {}, withinRange(microphoneVolume));
    store.setNumber(Setting::kCntSpk, {}, withinRange(speakerVolume));
}

float TuningChoice::streamVolume(int volume) {
    // Example: half of kFullVolume gives 0.5; negative volumes give 0.0 and anything above full
    // gives 1.0.
    return float(withinRange(volume)) / float(kFullVolume);
}

}  // namespace kro::client
