#include <cstddef>
#include <cstdint>

#include "client/calls/I420Picture.h"
#include "client/calls/VideoDecoder.h"
#include "client/calls/VideoEncoder.h"

namespace {

using namespace kro::client;

// A real coded picture: a gradient with a bright square, the shape of what peers send.
kro::Buffer realPicture() {
    I420Picture picture(160, 120);
    for (int y = 0; y < 120; ++y) {
        for (int x = 0; x < 160; ++x) {
            const bool square = x >= 60 && x < 100 && y >= 40 && y < 80;
            picture.y()[std::size_t(y * 160 + x)] = std::uint8_t(square ? 235 : 16 + x + y / 2);
        }
    }
    for (std::size_t i = 0; i < picture.u().size(); ++i) {
        picture.u()[i] = std::uint8_t(64 + i % 80);
        picture.v()[i] = std::uint8_t(192 - i % 80);
    }
    VideoEncoder encoder(VideoCodecLibrary::shared(), 160, 120);
    const auto coded = encoder.encode(picture).picture;
    return {coded.begin(), coded.end()};
}

}  // namespace

// Either the input itself is a picture (odd first byte), or its bytes in threes (offset high,
// offset low, value) overwrite bytes of a real picture, so that the codec also meets pictures
// that are nearly right. Whatever came, the real picture still decodes afterwards.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static VideoDecoder decoder(VideoCodecLibrary::shared());
    static const kro::Buffer picture = realPicture();
    if (size == 0 || picture.empty()) return 0;
    const kro::ByteView input(reinterpret_cast<const std::byte*>(data), size);
    if ((data[0] & 1) != 0) {
        decoder.decode(input.subspan(1));
    } else {
        kro::Buffer edited = picture;
        for (std::size_t i = 1; i + 2 < size; i += 3) {
            const std::size_t offset = ((std::size_t(data[i]) << 8) | data[i + 1]) % edited.size();
            edited[offset] = std::byte(data[i + 2]);
        }
        decoder.decode(edited);
    }
    if (decoder.decode(picture) == nullptr) __builtin_trap();
    return 0;
}
