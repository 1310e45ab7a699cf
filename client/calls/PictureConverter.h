#pragma once

#include <QImage>

#include "client/calls/I420Picture.h"

namespace kro::client {

// Between the desktop's pictures and the codec's planar YUV 4:2:0, with the studio-range BT.601
// colours that MPEG-4 decoders assume.
class PictureConverter {
public:
    // image in any format, scaled to width x height when it has another size; a null image gives
    // a null picture.
    static I420Picture toI420(const QImage& image, int width, int height);
    // An RGB32 picture of the planes.
    static QImage toImage(const I420Picture& picture);
};

}  // namespace kro::client
