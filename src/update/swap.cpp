#include "update/swap.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ranges>
#include <set>
#include <string>

#include "support/durable.hpp"

namespace hml::update {
namespace {

core::Result<void> sync_folders(const std::vector<SwappedFile>& swapped) {
    std::set<std::filesystem::path> folders;
    for (const SwappedFile& s : swapped) folders.insert(s.target.parent_path());
    for (const std::filesystem::path& folder : folders) {
        if (auto synced = support::sync_folder(folder.empty() ? "." : folder); !synced) return synced;
    }
    return {};
}

core::Error undone_after(core::Error failure, const std::vector<SwappedFile>& done) {
    if (auto undone = undo_swaps(done); !undone) failure.message += "; putting back failed: " + undone.error().message;
    return failure;
}

}  // namespace

std::filesystem::path old_path(const std::filesystem::path& target) {
    std::filesystem::path old = target;
    old += ".old";
    return old;
}

core::Result<SwappedFile> swap_in_file(const std::filesystem::path& new_file, const std::filesystem::path& target) {
    // Executable before it takes the target's name, so there is never a moment with a program that cannot run.
    if (::chmod(new_file.c_str(), 0755) != 0) return std::unexpected(core::error_from_errno(errno));
    // Its bytes and mode durable before its name is: a name renamed in ahead of its data is a 0-byte file after a
    // power cut. A failed sync is final: the system then takes the pages it could not write as clean, so the file
    // would pass its digest from the cache and a later sync would report nothing. It goes, and is fetched anew.
    if (auto synced = support::sync_file(new_file); !synced) {
        (void)::unlink(new_file.c_str());
        return std::unexpected(std::move(synced.error()));
    }
    const std::filesystem::path old = old_path(target);
    (void)::unlink(old.c_str());  // usually there is none
    SwappedFile swapped{new_file, target, false};
    // The present target becomes "<target>.old" as a second link, so the new file then replaces it in one rename and
    // the target's name is never without a program; a drive without links moves it aside instead.
    bool linked = ::link(target.c_str(), old.c_str()) == 0;
    if (linked || std::rename(target.c_str(), old.c_str()) == 0) {
        swapped.had_old = true;
    } else if (errno != ENOENT) {
        // Moving the new file over a target that could not be set aside would lose the previous one.
        return std::unexpected(core::error_from_errno(errno));
    }
    if (std::rename(new_file.c_str(), target.c_str()) != 0) {
        core::Error failure = core::error_from_errno(errno);
        if (linked) {
            (void)::unlink(old.c_str());
        } else if (swapped.had_old && std::rename(old.c_str(), target.c_str()) != 0) {
            failure.message += "; putting back failed: " + core::error_from_errno(errno).message;
        }
        return std::unexpected(std::move(failure));
    }
    return swapped;
}

core::Result<void> undo_swap(const SwappedFile& swapped) {
    const std::filesystem::path old = old_path(swapped.target);
    if (!swapped.had_old) {
        if (std::rename(swapped.target.c_str(), swapped.new_file.c_str()) == 0) return {};
        if (::unlink(swapped.target.c_str()) == 0) return {};
        return std::unexpected(core::error_from_errno(errno));
    }
    // The new file takes its ".new" name as a second link first, so the old one then replaces it in one rename:
    // the target is never missing, even should this process die half-way.
    if (::link(swapped.target.c_str(), swapped.new_file.c_str()) == 0) {
        if (std::rename(old.c_str(), swapped.target.c_str()) == 0) return {};
        // The old one may have gone meanwhile (removed by hand, say): no file at all would be worse.
        int failure = errno;
        (void)::unlink(swapped.new_file.c_str());
        return std::unexpected(core::error_from_errno(failure));
    }
    // A folder that takes no second links: set the new file aside, then put the old one back.
    bool set_aside = std::rename(swapped.target.c_str(), swapped.new_file.c_str()) == 0;
    if (std::rename(old.c_str(), swapped.target.c_str()) == 0) return {};
    int failure = errno;
    if (set_aside) (void)std::rename(swapped.new_file.c_str(), swapped.target.c_str());
    return std::unexpected(core::error_from_errno(failure));
}

core::Result<void> undo_swaps(const std::vector<SwappedFile>& swapped) {
    core::Result<void> result;
    for (const SwappedFile& s : std::views::reverse(swapped)) {
        if (auto undone = undo_swap(s); !undone && result) result = std::move(undone);
    }
    if (auto synced = sync_folders(swapped); !synced && result) result = std::move(synced);
    return result;
}

core::Result<std::vector<SwappedFile>> swap_all(const std::vector<SwapPair>& pairs) {
    std::vector<SwappedFile> done;
    for (const SwapPair& pair : pairs) {
        auto swapped = swap_in_file(pair.new_file, pair.target);
        if (!swapped) return std::unexpected(undone_after(std::move(swapped.error()), done));
        done.push_back(std::move(*swapped));
    }
    // Until the folder is synced, a power cut may keep any of these renames and drop others.
    if (auto synced = sync_folders(done); !synced) {
        return std::unexpected(undone_after(std::move(synced.error()), done));
    }
    return done;
}

}  // namespace hml::update
