#include "client/calls/VideoDecoder.h"

#include <xvid.h>

#include <algorithm>
#include <limits>

#include "client/calls/CodedPictureHeaders.h"

namespace kro::client {
namespace {

constexpr int kDecodeFlags = XVID_LOWDELAY | XVID_DEBLOCKY | XVID_DEBLOCKUV;
// The codec's bit reader fetches whole words ahead of the bit it reads; zeros behind the picture
// keep those fetches inside our buffer.
constexpr std::size_t kInputPadding = 64;
// The joiner hands over at most what the 16-bit total field announces.
constexpr std::size_t kMaxCodedPicture = std::numeric_limits<std::uint16_t>::max();

}  // namespace

VideoDecoder::VideoDecoder(const VideoCodecLibrary& library) : m_library(library) {
    if (!library.isAvailable()) {
        m_errorText = library.errorText();
        return;
    }
    xvid_dec_create_t create{};
    create.version = XVID_VERSION;  // width and height 0: taken from the stream
    const int result = library.decore(nullptr, XVID_DEC_CREATE, &create, nullptr);
    if (result != 0 || create.handle == nullptr) {
        m_errorText = "Video is unavailable: the video codec could not make a decoder (error " +
                      std::to_string(result) + ").";
        return;
    }
    m_handle = create.handle;
    m_input.reserve(kMaxCodedPicture + kInputPadding);
}

VideoDecoder::~VideoDecoder() {
    if (m_handle != nullptr) m_library.decore(m_handle, XVID_DEC_DESTROY, nullptr, nullptr);
}

const I420Picture* VideoDecoder::decode(ByteView coded) {
    if (!isReady() || coded.empty() || coded.size() > kMaxCodedPicture) return nullptr;
    const auto announced = CodedPictureHeaders::pictureSize(coded);
    if (!announced || !CodedPictureHeaders::isCodable(*announced)) return nullptr;
    m_input.assign(coded.begin(), coded.end());
    m_input.resize(coded.size() + kInputPadding);
    return runCodec(coded.size()) ? &m_picture : nullptr;
}

// The codec stops after each layer header to tell the size it found, and is called again with
// the rest until a picture comes out.
bool VideoDecoder::runCodec(std::size_t length) {
    std::size_t at = 0;
    while (at < length) {
        xvid_dec_frame_t frame{};
        frame.version = XVID_VERSION;
        frame.general = kDecodeFlags;
        frame.bitstream = m_input.data() + at;
        frame.length = int(length - at);
        frame.output.csp = XVID_CSP_PLANAR;
        frame.output.plane[0] = m_picture.y().data();
        frame.output.plane[1] = m_picture.u().data();
        frame.output.plane[2] = m_picture.v().data();
        frame.output.stride[0] = m_picture.width();
        frame.output.stride[1] = m_picture.chromaWidth();
        frame.output.stride[2] = m_picture.chromaWidth();
        if (m_picture.isNull()) frame.output.csp = XVID_CSP_NULL;
        xvid_dec_stats_t stats{};
        stats.version = XVID_VERSION;
        const int used = m_library.decore(m_handle, XVID_DEC_DECODE, &frame, &stats);
        if (used <= 0) return false;
        if (stats.type == XVID_TYPE_VOL) {
            // The picture always has the size the codec works at, or none: nothing is written then.
            const CodedPictureHeaders::Size size{stats.data.vol.width, stats.data.vol.height};
            if (!CodedPictureHeaders::isCodable(size)) {
                m_picture.resize(0, 0);
                return false;
            }
            m_picture.resize(size.width, size.height);
        } else if (stats.type > 0) {
            return !m_picture.isNull();
        }
        at += std::size_t(used);
    }
    return false;
}

}  // namespace kro::client
