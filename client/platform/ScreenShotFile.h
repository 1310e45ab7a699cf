#pragma once

#include <QDateTime>
#include <QImage>
#include <QFile>
#include <QString>

namespace kro::client {

// A screen shot as it travels: a JPEG file offered under a name made of the sender and the minute.
class ScreenShotFile {
public:
    // user id + yyyyMMddhhmm + "ScreenShot.jpg"; the parts are zero-padded so that no two
    // minutes share a name.
    static QString offeredName(const QString& userId, const QDateTime& when);
    // Writes the picture as a JPEG of the encoder's usual quality; false when it cannot.
    static bool writeJpeg(const QImage& picture, const QString& path);
};

}  // namespace kro::client
