#include "support/fatal.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace hml::support {

void fail_startup(std::string_view what, std::string_view detail) {
    std::string line = std::string(what) + ": " + std::string(detail) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    // Other threads (the shell's pools) may be running: skip the destructors of static objects.
    std::_Exit(101);
}

}  // namespace hml::support
