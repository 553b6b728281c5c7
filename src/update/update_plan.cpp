/*
 * Turns a release's file list into a list of downloads, or refuses the whole list at the first
 * thing that does not fit. plan_update works on texts and paths alone and touches neither disk nor
 * network. It settles the program folder, then the number of programs, then each entry's name and
 * address, and last the clashes between destinations, so those are built from plain file names.
 */
#include "update/update_plan.hpp"

#include <algorithm>
#include <set>

namespace hml::update {
namespace {

constexpr std::string_view files_prefix = "/v1/files/launcher/";

core::Error refused(const backend::FileEntry& entry) {
    return core::error_new_owned(core::errors::update_failed, "refused file " + entry.path);
}

// The names one destination occupies while it is fetched and swapped in.
std::vector<std::filesystem::path> occupied(const std::filesystem::path& dest) {
    std::vector<std::filesystem::path> names;
    // Appended to the text, since operator/ would make a child: "a.dll" also occupies "a.dll.new",
    // "a.dll.new.part" and "a.dll.old".
    for (const char* suffix : {"", ".new", ".new.part", ".old"}) names.emplace_back(dest.string() + suffix);
    return names;
}

}  // namespace

bool is_program_entry(const backend::FileEntry& entry) { return entry.path.find('.') == std::string::npos; }

bool is_acceptable_entry(const backend::FileEntry& entry) {
    const std::string& p = entry.path;
    if (p.empty() || p.front() == '.') return false;
    // The length 4 keeps the NUL in the set; without it the view would end just before it.
    if (p.find_first_of(std::string_view("/:\\\0", 4)) != std::string::npos) return false;
    return entry.url.starts_with(files_prefix) && entry.url.find("..") == std::string::npos;
}

std::filesystem::path new_path(const std::filesystem::path& dest) {
    return std::filesystem::path(dest.string() + ".new");
}

core::Result<std::vector<PlannedFile>> plan_update(const std::vector<backend::FileEntry>& files,
                                                   const std::filesystem::path& exe, std::string_view base_url) {
    // A bare name has no parent, and the parent of "/" is "/" itself.
    if (!exe.has_parent_path() || exe.parent_path() == exe) {
        return std::unexpected(core::error_new(core::errors::update_failed, "no program folder"));
    }
    const std::filesystem::path folder = exe.parent_path();
    if (std::count_if(files.begin(), files.end(), is_program_entry) != 1) {
        return std::unexpected(
            core::error_new(core::errors::update_failed, "the update does not contain exactly one program"));
    }
    for (const backend::FileEntry& entry : files) {
        if (!is_acceptable_entry(entry)) return std::unexpected(refused(entry));
    }

    // The program claims its names first, so a companion that would land on them is the one refused.
    std::set<std::filesystem::path> taken;
    for (const std::filesystem::path& name : occupied(exe)) taken.insert(name);
    std::vector<PlannedFile> plan;
    for (const backend::FileEntry& entry : files) {
        bool program = is_program_entry(entry);
        std::filesystem::path dest = program ? exe : folder / entry.path;
        // Beside a program "hml" a companion "hml.old" is refused here, as is the second of two
        // equal paths. The program skips the check because its own names are already in the set.
        if (!program) {
            auto names = occupied(dest);
            if (std::any_of(names.begin(), names.end(), [&](const auto& n) { return taken.contains(n); })) {
                return std::unexpected(refused(entry));
            }
            taken.insert(names.begin(), names.end());
        }
        plan.push_back({entry, std::string(base_url) + entry.url, dest, new_path(dest)});
    }
    return plan;
}

}  // namespace hml::update
