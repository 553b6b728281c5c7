/*
 * Chooses a bus address from two environment values: the given address list if there is one,
 * otherwise a socket found in the runtime directory. It only looks at the file system and opens no
 * connection.
 */
#include "shell/session_bus_address.hpp"

#include <dbus/dbus.h>
#include <stdlib.h>
#include <sys/stat.h>

namespace hml::shell {
namespace {

std::optional<std::string_view> env(const char* name) {
    const char* value = ::getenv(name);
    // A variable set to nothing counts as unset.
    if (!value || !*value) return std::nullopt;
    return value;
}

// An autolaunch entry would start a bus of its own for this program (and leave it running after it).
std::string without_autolaunch(std::string_view address) {
    std::string kept;
    while (!address.empty()) {
        const std::size_t end = address.find(';');
        const std::string_view entry = address.substr(0, end);
        // After the last entry the rest becomes empty, which ends the loop. For example,
        // "autolaunch:;unix:path=/tmp/b" leaves "unix:path=/tmp/b".
        address = end == std::string_view::npos ? std::string_view{} : address.substr(end + 1);
        if (entry.empty() || entry.starts_with("autolaunch:")) continue;
        if (!kept.empty()) kept += ';';
        kept += entry;
    }
    return kept;
}

}  // namespace

std::optional<std::string> session_bus_address(std::optional<std::string_view> bus_env,
                                               std::optional<std::string_view> runtime_dir) {
    if (bus_env && !bus_env->empty()) {
        std::string address = without_autolaunch(*bus_env);
        // A list holding only autolaunch entries gives nothing; the runtime directory is not tried
        // then.
        if (address.empty()) return std::nullopt;
        return address;
    }
    if (!runtime_dir || runtime_dir->empty()) return std::nullopt;
    const std::string socket = std::string(*runtime_dir) + "/bus";
    struct stat info {};
    if (::stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return std::nullopt;
    // Characters such as ";" and "," separate parts of an address, so they must be escaped in the
    // path. The result belongs to libdbus's allocator and needs dbus_free.
    char* escaped = dbus_address_escape_value(socket.c_str());
    if (!escaped) return std::nullopt;
    std::string address = std::string("unix:path=") + escaped;
    dbus_free(escaped);
    return address;
}

std::optional<std::string> session_bus_address() {
    return session_bus_address(env("DBUS_SESSION_BUS_ADDRESS"), env("XDG_RUNTIME_DIR"));
}

}  // namespace hml::shell
