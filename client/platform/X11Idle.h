#pragma once

#include <chrono>
#include <optional>

namespace kro::client {

// The user's idle time as the X11 display's screen-saver extension reports it; nothing when the
// program does not run on X11 or the display lacks the extension. Kept apart: X11's headers
// define macros that clash with Qt's names.
std::optional<std::chrono::milliseconds> x11IdleTime();

}  // namespace kro::client
