#pragma once

#include <string>

namespace kro::client {

// The MPEG-4 picture codec, loaded at run time so that everything but video works without it.
// Loading resolves the codec's three entry points and initialises it once; when any step fails
// the library stays unavailable and says why in a sentence a window can show.
class VideoCodecLibrary {
public:
    static constexpr const char* kDefaultFileName = "libxvidcore.so.4";
    // Names another file to load instead, for machines with the codec elsewhere and for tests.
    static constexpr const char* kFileNameVariable = "KRO_VIDEO_CODEC_LIBRARY";

    explicit VideoCodecLibrary(const std::string& fileName = kDefaultFileName);
    ~VideoCodecLibrary();
    VideoCodecLibrary(const VideoCodecLibrary&) = delete;
    VideoCodecLibrary& operator=(const VideoCodecLibrary&) = delete;

    // The program's one copy, loaded at first use from fileNameFromEnvironment(). It is never
    // unloaded: a media thread may still be coding while the program ends.
    static const VideoCodecLibrary& shared();
    static std::string fileNameFromEnvironment();

    bool isAvailable() const { return m_errorText.empty(); }
    const std::string& errorText() const { return m_errorText; }

    // The codec's entry points; each answers a failure while the library is unavailable.
    int encore(void* handle, int operation, void* record, void* extra) const;
    int decore(void* handle, int operation, void* record, void* extra) const;

private:
    using EntryPoint = int (*)(void*, int, void*, void*);

    bool resolve(const char* name, EntryPoint& entry);
    void initialise(EntryPoint global);

    std::string m_fileName;
    void* m_handle = nullptr;
    EntryPoint m_encore = nullptr;
    EntryPoint m_decore = nullptr;
    std::string m_errorText;
};

}  // namespace kro::client
