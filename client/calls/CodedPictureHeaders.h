#pragma once

#include <optional>
#include <ostream>

#include "protocol/Bytes.h"

namespace kro::client {

// Reads the stream headers of one coded MPEG-4 picture before the codec sees it, so that a peer's
// bytes cannot make the codec take on a picture size this program never decodes. Every picture
// is coded on its own and carries its video object layer header ahead of its picture data.
class CodedPictureHeaders {
public:
    struct Size {
        int width = 0;
        int height = 0;
        bool operator==(const Size&) const = default;
        friend std::ostream& operator<<(std::ostream& out, const Size& size) {
            return out << size.width << 'x' << size.height;
        }
    };

    // The size the picture's layer headers announce. None when picture data comes before any
    // layer header, when there is no layer header, when one is cut short or not rectangular, or
    // when two announce different sizes.
    static std::optional<Size> pictureSize(ByteView coded);

    // Sizes this program codes and decodes: even, so the chroma planes are exactly half, and no
    // larger than a peer joins.
    static bool isCodable(Size size);
};

}  // namespace kro::client
