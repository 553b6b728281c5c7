#include "install/java/archive_links.hpp"

#include <algorithm>
#include <deque>
#include <vector>

namespace hml::install {

namespace fs = std::filesystem;

bool stays_inside(const fs::path& root, const fs::path& path) {
    std::error_code ec;
    fs::path real = fs::weakly_canonical(path, ec);
    if (ec) return false;
    fs::path rel = real.lexically_relative(root);
    return !rel.empty() && *rel.begin() != ".." && rel != ".";
}

namespace {

// The target of the link at `here`, on disk or refused; none when `here` is no link.
std::optional<fs::path> link_at(const fs::path& here, const RefusedLinks& refused, bool& unreadable) {
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(here, ec))) {
        fs::path target = fs::read_symlink(here, ec);
        unreadable = static_cast<bool>(ec);
        return target;
    }
    if (auto it = refused.find(here); it != refused.end()) return it->second;
    return std::nullopt;
}

}  // namespace

std::optional<fs::path> link_end(const fs::path& root, const fs::path& from, const fs::path& target,
                                 const RefusedLinks& refused, Resolve resolve) {
    constexpr int max_links = 40;  // as the kernel gives up
    std::vector<fs::path> at;      // the parts under `root` reached so far
    for (const auto& part : from.lexically_relative(root)) {
        if (part != "." && !part.empty()) at.push_back(part);
    }
    if (target.empty() || target.has_root_directory()) return std::nullopt;
    std::deque<fs::path> rest(target.begin(), target.end());
    int links = 0;
    while (!rest.empty()) {
        fs::path part = std::move(rest.front());
        rest.pop_front();
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (at.empty()) return std::nullopt;
            at.pop_back();
            continue;
        }
        at.push_back(part);
        fs::path here = root;
        for (const auto& p : at) here /= p;
        bool unreadable = false;
        auto next = link_at(here, refused, unreadable);
        if (!next) {
            // The kernel passes a part only into a folder, also for an empty or "." part after it.
            std::error_code ec;
            if (resolve == Resolve::as_the_kernel && !rest.empty() && !fs::is_directory(fs::symlink_status(here, ec)))
                return std::nullopt;
            continue;  // a missing part is walked on lexically
        }
        if (unreadable || ++links > max_links || next->empty() || next->has_root_directory()) return std::nullopt;
        at.pop_back();
        rest.insert(rest.begin(), next->begin(), next->end());
    }
    fs::path end = root;
    for (const auto& p : at) end /= p;
    return end;
}

bool link_stays_inside(const fs::path& root, const fs::path& from, const fs::path& target, ToRoot to_root,
                       const RefusedLinks& refused) {
    auto end = link_end(root, from, target, refused);
    return end && (*end != root || to_root == ToRoot::inside);
}

bool through_symlink(const fs::path& root, const fs::path& name, const RefusedLinks& refused) {
    fs::path at = root;
    for (const auto& part : name) {
        at /= part;
        std::error_code ec;
        if (fs::is_symlink(fs::symlink_status(at, ec)) || refused.contains(at)) return true;
    }
    return false;
}

bool holds_refused_link(const RefusedLinks& refused, const fs::path& folder) {
    // Paths order part by part, so whatever lies below `folder` comes right after it.
    auto next = refused.upper_bound(folder);
    if (next == refused.end()) return false;
    auto [end, at] = std::ranges::mismatch(folder, next->first);
    return end == folder.end() && at != next->first.end();
}

}  // namespace hml::install
