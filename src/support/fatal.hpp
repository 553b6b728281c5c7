// Ending start-up when something it cannot do without is missing.
#pragma once

#include <string_view>

namespace hml::support {

// Writes "<what>: <detail>" on standard error and ends the process with exit status 101 at once.
[[noreturn]] void fail_startup(std::string_view what, std::string_view detail);

}  // namespace hml::support
