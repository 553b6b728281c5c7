// Where the player's session bus listens, found without ever starting one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hml::shell {

// The address to connect to: `bus_env` (DBUS_SESSION_BUS_ADDRESS) without its autolaunch entries when it is set,
// else the socket "bus" in `runtime_dir` (XDG_RUNTIME_DIR) when one is there, else nothing.
std::optional<std::string> session_bus_address(std::optional<std::string_view> bus_env,
                                               std::optional<std::string_view> runtime_dir);
// The same from this process's environment.
std::optional<std::string> session_bus_address();

}  // namespace hml::shell
