#include "update/replaceable_exe.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <system_error>

#include "support/unique_fd.hpp"

extern char** environ;

namespace hml::update {
namespace {

support::UniqueFd create_probe(const std::filesystem::path& probe) {
    // Exclusive and without following links: a link planted at the name never points the write elsewhere.
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    return support::UniqueFd(::open(probe.c_str(), flags, 0666));
}

// Writing an empty file beside the program is the one reliable test that its folder takes new files.
bool folder_takes_files(const std::filesystem::path& exe) {
    std::filesystem::path probe = exe;
    probe += ".probe";
    support::UniqueFd fd = create_probe(probe);
    if (!fd && errno == EEXIST) {
        // A probe left by a copy that died between the two steps; anything else at the name stays untouched.
        struct stat st {};
        if (::lstat(probe.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
        if (::unlink(probe.c_str()) != 0) return false;
        fd = create_probe(probe);
    }
    if (!fd) return false;
    fd.reset();
    (void)::unlink(probe.c_str());
    return true;
}

}  // namespace

bool is_under_nix_store(const std::filesystem::path& path) {
    static const std::filesystem::path store = "/nix/store";
    auto [s, p] = std::mismatch(store.begin(), store.end(), path.begin(), path.end());
    return s == store.end();
}

bool has_variable(const char* const* environment, std::string_view name) {
    if (!environment) return false;
    for (const char* const* entry = environment; *entry; ++entry) {
        std::string_view e(*entry);
        if (e.size() > name.size() && e.starts_with(name) && e[name.size()] == '=') return true;
    }
    return false;
}

std::optional<std::filesystem::path> replaceable_exe_path(const std::filesystem::path& program,
                                                          const char* const* environment) {
    if (has_variable(environment, updated_variable)) return std::nullopt;
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::canonical(program, ec);
    if (ec || exe.empty()) return std::nullopt;
    if (is_under_nix_store(exe)) return std::nullopt;
    if (!folder_takes_files(exe)) return std::nullopt;
    return exe;
}

std::optional<std::filesystem::path> replaceable_exe_path() { return replaceable_exe_path("/proc/self/exe", environ); }

}  // namespace hml::update
