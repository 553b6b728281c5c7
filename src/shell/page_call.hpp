// Reading one command call that the bridge posted on the command channel.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace hml::shell {

struct PageCall {
    std::uint64_t id = 0;
    std::string command;
    nlohmann::json args;  // always an object
};

// The call, or nothing when the text is not a call of our bridge (bad shape or wrong secret).
std::optional<PageCall> read_page_call(std::string_view text, std::string_view secret);

}  // namespace hml::shell
