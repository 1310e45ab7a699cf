/*
 * Sizes the single buffer that holds all three planes.
 */
#include "client/calls/I420Picture.h"

#include <algorithm>

namespace kro::client {

I420Picture::I420Picture(int width, int height) {
    resize(width, height);
}

void I420Picture::resize(int width, int height) {
    // Negative sizes become zero, which gives a null picture.
    m_width = std::max(width, 0);
    m_height = std::max(height, 0);
    // A 5x3 picture holds 15 luma bytes and two 3x2 chroma planes: 27 bytes.
    m_bytes.resize(lumaSize() + 2 * chromaSize());
}

std::ostream& operator<<(std::ostream& out, const I420Picture& picture) {
    return out << "I420Picture " << picture.width() << 'x' << picture.height();
}

}  // namespace kro::client
