#pragma once

namespace kro::server {

// The window's texts, skin, help page and pictures live in a resource file of this static
// library; a program that uses them calls this once at start.
void loadServerResources();

}  // namespace kro::server
