#pragma once

namespace kro::client {

// The client windows' texts, pictures and skin live in a resource file of a static library; the
// program calls this once at start.
void loadClientResources();

}  // namespace kro::client
