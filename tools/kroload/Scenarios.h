#pragma once

#include "Options.h"

namespace kro::load {

// Each prints its figures and returns kroload's exit code.
int runStorm(const Options& o);
int runDisconnect(const Options& o);
int runKick(const Options& o);
int runRefused(const Options& o);

}  // namespace kro::load
