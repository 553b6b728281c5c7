// The backend address the settings fall back to, as the core tests expect it.
#pragma once

#include <string>

#include "core/settings.hpp"

namespace hml::test {

inline const std::string default_url = "https://" + std::string(core::default_backend_host);

}  // namespace hml::test
