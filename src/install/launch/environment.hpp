// The environment of the Java children (the game, the loader installer, the Java probe): the launcher's own with
// a locale Java can name files in, and for the game its token, the backend address and the library and sound
// settings it needs. The token travels only here, never on the command line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "install/launch/types.hpp"

namespace hml::install {

using Environment = std::vector<std::string>;  // "NAME=value" entries

// `base` without what is the launcher's alone (its Google client secret): the game and the loader installer run the
// pack's code.
Environment child_environment(Environment base);

// `env` with LC_ALL=C.UTF-8 when `codeset`, the launcher's character set, is not UTF-8; unchanged when it is. Java
// encodes file names in the locale's character set, and under C or POSIX (ASCII) it cannot open a path holding
// any other letter. LC_ALL, since a player's own LC_ALL=C would override LC_CTYPE.
Environment utf8_locale(Environment env, std::string_view codeset);

// child_environment(`base`) through utf8_locale for the character set of the launcher's own locale (the one GTK
// set at start from the same variables that the child's Java will read).
Environment java_environment(Environment base);

// java_environment(`base`) with HMC_TOKEN, HMC_BACKEND_URL and HMC_TICKET (removed when the identity has none), the
// game library folder in front of LD_LIBRARY_PATH, and the two sound properties when `base` has none.
Environment game_environment(Environment base, const LaunchIdentity& identity);

}  // namespace hml::install
