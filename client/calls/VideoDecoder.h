#pragma once

#include <string>
#include <vector>

#include "client/calls/I420Picture.h"
#include "client/calls/VideoCodecLibrary.h"
#include "protocol/Bytes.h"

namespace kro::client {

// The receiving side's MPEG-4 decoder of one video call: joined pictures in, planar pictures out.
// It takes each picture's size from the picture's own stream headers, so the peer may send any
// size up to the largest a receiver joins. Use it from one thread at a time.
class VideoDecoder {
public:
    explicit VideoDecoder(const VideoCodecLibrary& library);
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    bool isReady() const { return m_handle != nullptr; }
    const std::string& errorText() const { return m_errorText; }

    // The decoded picture, valid until the next call; null when the bytes hold no picture this
    // decoder takes (no stream headers, a size beyond the limits, or data the codec refuses).
    const I420Picture* decode(ByteView coded);

private:
    bool runCodec(std::size_t length);

    const VideoCodecLibrary& m_library;
    void* m_handle = nullptr;
    std::vector<std::byte> m_input;
    I420Picture m_picture;
    std::string m_errorText;
};

}  // namespace kro::client
