/*
 * Runs the framer as the server side, reading what clients send.
 */
#include <cstddef>
#include <cstdint>

#include "DecodeFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kro::fuzz::runFramer(kro::FramerSide::Server, data, size);
    return 0;
}
