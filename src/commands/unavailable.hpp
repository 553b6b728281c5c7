// The answer of a command whose subsystem is not built yet.
#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"

namespace hml::commands {

inline core::Error unavailable(std::string_view command) {
    return core::error_new_owned("unavailable", std::string(command) + " is not available yet");
}

}  // namespace hml::commands
