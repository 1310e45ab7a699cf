#pragma once

#include <string>
#include <vector>

#include "client/calls/I420Picture.h"
#include "client/calls/VideoCodecLibrary.h"
#include "protocol/Bytes.h"

namespace kro::client {

// The sending side's MPEG-4 coder of one video call, made once for the call's capture size and
// used for every picture. Each picture is coded on its own as an intra picture with its stream
// headers, so a lost picture loses nothing else and a receiver can start at any picture.
// Use it from one thread at a time.
class VideoEncoder {
public:
    enum class Outcome {
        Coded,
        TooLarge,  // the coded picture does not fit the 16-bit total of its pieces; not sent
        Failed,    // not ready, a picture of another size, or the codec refused it
    };
    struct Result {
        Outcome outcome = Outcome::Failed;
        ByteView picture;  // valid until the next encode
    };

    VideoEncoder(const VideoCodecLibrary& library, int width, int height);
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    bool isReady() const { return m_handle != nullptr; }
    const std::string& errorText() const { return m_errorText; }
    int width() const { return m_width; }
    int height() const { return m_height; }

    // picture must have the encoder's size.
    Result encode(const I420Picture& picture);

private:
    const VideoCodecLibrary& m_library;
    int m_width;
    int m_height;
    void* m_handle = nullptr;
    std::vector<std::byte> m_output;
    std::string m_errorText;
};

}  // namespace kro::client
