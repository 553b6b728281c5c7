// The game's environment: the launcher's own with the game token, the backend address and the library and sound
// settings the game needs. The token travels only here, never on the command line.
#pragma once

#include <string>
#include <vector>

#include "install/launch/types.hpp"

namespace hml::install {

using Environment = std::vector<std::string>;  // "NAME=value" entries

// `base` without what is the launcher's alone (its Google client secret): the game and the loader installer run the
// pack's code.
Environment child_environment(Environment base);

// child_environment(`base`) with HMC_TOKEN, HMC_BACKEND_URL and HMC_TICKET (removed when the identity has none), the
// game library folder in front of LD_LIBRARY_PATH, and the two sound properties when `base` has none.
Environment game_environment(Environment base, const LaunchIdentity& identity);

}  // namespace hml::install
