#include "client/calls/VideoEncoder.h"

#include <xvid.h>

#include <limits>

#include "client/calls/CodedPictureHeaders.h"

namespace kro::client {
namespace {

// The settings every peer codes with (Advanced Real Time Simple profile, level 1), so pictures
// look alike whichever side sends them.
constexpr int kProfile = XVID_PROFILE_ARTS_L1;
constexpr int kPicturesPerSecond = 15;
constexpr int kMaxKeyInterval = 300;
constexpr int kLayerFlags = XVID_VOL_QUARTERPEL;
constexpr int kPictureFlags = XVID_VOP_HALFPEL | XVID_VOP_TRELLISQUANT | XVID_VOP_CHROMAOPT;
constexpr int kMotionFlags = XVID_ME_QUARTERPELREFINE16 | XVID_ME_CHROMA_BVOP;
// The total field of a picture's pieces is 16 bits.
constexpr std::size_t kMaxCodedPicture = std::numeric_limits<std::uint16_t>::max();
// The codec writes without a bound, so the buffer holds the worst case: every coefficient of the
// six blocks of a macroblock escape-coded (64 x 30 bits each), plus stream and block headers.
constexpr std::size_t kWorstMacroblockBytes = 6 * 64 * 30 / 8 + 16;
constexpr std::size_t kStreamHeaderBytes = 4096;

std::size_t worstCodedSize(int width, int height) {
    const std::size_t macroblocks = std::size_t((width + 15) / 16) * std::size_t((height + 15) / 16);
    return macroblocks * kWorstMacroblockBytes + kStreamHeaderBytes;
}

}  // namespace

VideoEncoder::VideoEncoder(const VideoCodecLibrary& library, int width, int height)
    : m_library(library), m_width(width), m_height(height) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (!library.isAvailable()) {
        m_errorText = library.errorText();
        return;
    }
    if (!CodedPictureHeaders::isCodable({width, height})) {
        m_errorText = "Video is unavailable: pictures of " + size + " cannot be sent.";
        return;
    }
    xvid_enc_create_t create{};
    create.version = XVID_VERSION;
    create.profile = kProfile;
    create.width = width;
    create.height = height;
    create.fincr = 1;
    create.fbase = kPicturesPerSecond;
    create.max_key_interval = kMaxKeyInterval;
    const int result = library.encore(nullptr, XVID_ENC_CREATE, &create, nullptr);
    if (result != 0 || create.handle == nullptr) {
        m_errorText = "Video is unavailable: the video codec could not make an encoder for " + size +
                      " pictures (error " + std::to_string(result) + ").";
        return;
    }
    m_handle = create.handle;
    m_output.resize(worstCodedSize(width, height));
}

VideoEncoder::~VideoEncoder() {
    if (m_handle != nullptr) m_library.encore(m_handle, XVID_ENC_DESTROY, nullptr, nullptr);
}

VideoEncoder::Result VideoEncoder::encode(const I420Picture& picture) {
    if (!isReady() || picture.width() != m_width || picture.height() != m_height) return {};
    xvid_enc_frame_t frame{};
    frame.version = XVID_VERSION;
    frame.vol_flags = kLayerFlags;
    frame.vop_flags = kPictureFlags;
    frame.motion = kMotionFlags;
    // The codec only reads the input, through pointers that are not const.
    frame.input.csp = XVID_CSP_PLANAR;
    frame.input.plane[0] = const_cast<std::uint8_t*>(picture.y().data());
    frame.input.plane[1] = const_cast<std::uint8_t*>(picture.u().data());
    frame.input.plane[2] = const_cast<std::uint8_t*>(picture.v().data());
    frame.input.stride[0] = picture.width();
    frame.input.stride[1] = picture.chromaWidth();
    frame.input.stride[2] = picture.chromaWidth();
    frame.type = XVID_TYPE_IVOP;
    frame.quant = 0;  // the codec's own choice
    frame.bitstream = m_output.data();
    frame.length = int(m_output.size());
    const int written = m_library.encore(m_handle, XVID_ENC_ENCODE, &frame, nullptr);
    if (written <= 0) return {};
    if (std::size_t(written) > kMaxCodedPicture) return {Outcome::TooLarge, {}};
    return {Outcome::Coded, ByteView(m_output).first(std::size_t(written))};
}

}  // namespace kro::client
