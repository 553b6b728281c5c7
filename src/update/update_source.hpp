// Where a release may come from: the downloaded program is run, so only over https, or from this machine.
#pragma once

#include <string_view>

namespace hml::update {

// True for an https address, and for a plain http one whose host is a loopback address or "localhost".
bool is_trusted_update_source(std::string_view url);

}  // namespace hml::update
