#include "update/swap.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ranges>

namespace hml::update {

std::filesystem::path old_path(const std::filesystem::path& target) {
    std::filesystem::path old = target;
    old += ".old";
    return old;
}

core::Result<SwappedFile> swap_in_file(const std::filesystem::path& new_file, const std::filesystem::path& target) {
    // Executable before it takes the target's name, so there is never a moment with a program that cannot run.
    if (::chmod(new_file.c_str(), 0755) != 0) return std::unexpected(core::error_from_errno(errno));
    const std::filesystem::path old = old_path(target);
    (void)::unlink(old.c_str());  // usually there is none
    SwappedFile swapped{new_file, target, false};
    if (std::rename(target.c_str(), old.c_str()) == 0) {
        swapped.had_old = true;
    } else if (errno != ENOENT) {
        // Moving the new file over a target that could not be set aside would lose the previous one.
        return std::unexpected(core::error_from_errno(errno));
    }
    if (std::rename(new_file.c_str(), target.c_str()) != 0) {
        int failure = errno;
        if (swapped.had_old) (void)std::rename(old.c_str(), target.c_str());
        return std::unexpected(core::error_from_errno(failure));
    }
    return swapped;
}

void undo_swap(const SwappedFile& swapped) {
    const std::filesystem::path old = old_path(swapped.target);
    if (!swapped.had_old) {
        if (std::rename(swapped.target.c_str(), swapped.new_file.c_str()) != 0) (void)::unlink(swapped.target.c_str());
        return;
    }
    // The new file takes its ".new" name as a second link first, so the old one then replaces it in one rename:
    // the target is never missing, even should this process die half-way.
    if (::link(swapped.target.c_str(), swapped.new_file.c_str()) == 0) {
        // The old one may have gone meanwhile (removed by hand, say): no file at all would be worse.
        if (std::rename(old.c_str(), swapped.target.c_str()) != 0) (void)::unlink(swapped.new_file.c_str());
        return;
    }
    // A folder that takes no second links: set the new file aside, then put the old one back.
    bool set_aside = std::rename(swapped.target.c_str(), swapped.new_file.c_str()) == 0;
    if (std::rename(old.c_str(), swapped.target.c_str()) != 0 && set_aside) {
        (void)std::rename(swapped.new_file.c_str(), swapped.target.c_str());
    }
}

void undo_swaps(const std::vector<SwappedFile>& swapped) {
    for (const SwappedFile& s : std::views::reverse(swapped)) undo_swap(s);
}

core::Result<std::vector<SwappedFile>> swap_all(const std::vector<SwapPair>& pairs) {
    std::vector<SwappedFile> done;
    for (const SwapPair& pair : pairs) {
        auto swapped = swap_in_file(pair.new_file, pair.target);
        if (!swapped) {
            undo_swaps(done);
            return std::unexpected(std::move(swapped.error()));
        }
        done.push_back(std::move(*swapped));
    }
    return done;
}

}  // namespace hml::update
