/*
 * Loads the video codec with dlopen, looks up its three entry points and initialises it once. The
 * first step that fails leaves a readable error text. While that text is set, encore and decore
 * answer a failure instead of calling into the codec.
 */
#include "client/calls/VideoCodecLibrary.h"

#include <dlfcn.h>
#include <xvid.h>

#include <cstdlib>

namespace kro::client {

VideoCodecLibrary::VideoCodecLibrary(const std::string& fileName) : m_fileName(fileName) {
    // RTLD_NOW resolves all of the codec's own symbols at load, so an incomplete library fails
    // here rather than in mid-call. RTLD_LOCAL keeps those symbols out of later lookups by other
    // libraries.
    m_handle = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_handle == nullptr) {
        const char* reason = dlerror();
        m_errorText = "Video is unavailable: the video codec " + fileName + " could not be loaded (" +
                      (reason != nullptr ? reason : "no reason given") + ").";
        return;
    }
    EntryPoint global = nullptr;
    // The && chain stops at the first missing name and keeps its error text; initialise runs only
    // when all three names resolved.
    if (resolve("xvid_global", global) && resolve("xvid_encore", m_encore) &&
        resolve("xvid_decore", m_decore)) {
        initialise(global);
    }
}

VideoCodecLibrary::~VideoCodecLibrary() {
    if (m_handle != nullptr) dlclose(m_handle);
}

const VideoCodecLibrary& VideoCodecLibrary::shared() {
    // Made with new and never deleted, so its destructor does not run at program exit.
    static const auto* library = new VideoCodecLibrary(fileNameFromEnvironment());
    return *library;
}

std::string VideoCodecLibrary::fileNameFromEnvironment() {
    const char* named = std::getenv(kFileNameVariable);
    // A variable that is set but empty also falls back to the default name.
    return named != nullptr && *named != '\0' ? named : kDefaultFileName;
}

int VideoCodecLibrary::encore(void* handle, int operation, void* record, void* extra) const {
    return isAvailable() ? m_encore(handle, operation, record, extra) : XVID_ERR_FAIL;
}

int VideoCodecLibrary::decore(void* handle, int operation, void* record, void* extra) const {
    return isAvailable() ? m_decore(handle, operation, record, extra) : XVID_ERR_FAIL;
}

bool VideoCodecLibrary::resolve(const char* name, EntryPoint& entry) {
    entry = reinterpret_cast<EntryPoint>(dlsym(m_handle, name));
    if (entry != nullptr) return true;
    m_errorText = "Video is unavailable: the video codec " + m_fileName + " has no entry point " + name +
                  " (it is not the codec or not a version this program can use).";
    return false;
}

void VideoCodecLibrary::initialise(EntryPoint global) {
    xvid_gbl_init_t init{};
    init.version = XVID_VERSION;
    const int result = global(nullptr, XVID_GBL_INIT, &init, nullptr);
    if (result != 0) {
        m_errorText = "Video is unavailable: the video codec " + m_fileName + " failed to start (error " +
                      std::to_string(result) + ").";
    }
}

}  // namespace kro::client
