#include "update/leftovers.hpp"

#include <unistd.h>

#include <system_error>

namespace hml::update {

void clean_update_leftovers_at(const std::filesystem::path& exe) {
    std::filesystem::path old = exe;
    old += ".old";
    (void)::unlink(old.c_str());
    if (exe.has_parent_path()) (void)::unlink((exe.parent_path() / "WebView2Loader.dll.old").c_str());
}

void clean_update_leftovers() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return;
    clean_update_leftovers_at(exe);
}

}  // namespace hml::update
