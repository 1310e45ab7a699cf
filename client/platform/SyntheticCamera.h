#pragma once

#include <QTimer>

#include "client/platform/Camera.h"

namespace kro::client {

// A camera without a device: colour bars with a block moving across them and the picture's
// number, at the asked size and rate from a timer of the thread it is started on. Every picture
// is a function of its size and number, so tests can tell exactly what should arrive.
class SyntheticCamera : public Camera {
public:
    SyntheticCamera();
    bool start(const Settings& settings, PictureSink pictures, FailureSink failed) override;
    void stop() override;

    static QImage testPicture(QSize size, int pictureNumber);

private:
    void takePicture();

    QTimer m_timer;
    Settings m_settings;
    PictureSink m_pictures;
    int m_pictureNumber = 0;
};

}  // namespace kro::client
