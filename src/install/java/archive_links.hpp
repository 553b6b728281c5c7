// Where the symbolic links of an unpacked runtime may point. A link is judged on disk, or, where the drive would not
// make it, by the target the archive gave it.
#pragma once

#include <filesystem>
#include <map>
#include <optional>

namespace hml::install {

// Links the drive would not make (see `drive_holds_no_links`), by their full path under the staging folder, with
// the target the archive gave each.
using RefusedLinks = std::map<std::filesystem::path, std::filesystem::path>;

// True when `path`, with every symbolic link already on disk followed, still lies inside `root` (canonical). Fit for
// paths that must exist; a symbolic link's own target is judged by `link_stays_inside`.
bool stays_inside(const std::filesystem::path& root, const std::filesystem::path& path);

// How the walk of a link's target takes a part that is missing, or that is no folder yet has more after it (a
// trailing "/" included).
enum class Resolve {
    lexically,      // walked on: an entry still to come may fill it, so it cannot hide the way out
    as_the_kernel,  // the walk ends with none, as the kernel finds no file there (ENOENT, ENOTDIR)
};

// Where a symbolic link in the folder `from` (under `root`) with this target ends: the target is walked one part at
// a time, following the links met on the way (those on disk and those in `refused`), so neither a dangling end nor
// a link that turned outward after it was checked hides the way out. The path reached, which need not exist
// (`root` itself for a link to it); none when the walk leaves `root` at any step, meets an absolute target or loops,
// or, `as_the_kernel`, meets a part it could not pass.
std::optional<std::filesystem::path> link_end(const std::filesystem::path& root, const std::filesystem::path& from,
                                              const std::filesystem::path& target, const RefusedLinks& refused = {},
                                              Resolve resolve = Resolve::lexically);

// Whether a link to the judged folder itself is kept: the staging folder is thrown away, the runtime's home is not.
enum class ToRoot { outside, inside };

// True when such a link ends inside `root`; a link to `root` itself as `to_root` says.
bool link_stays_inside(const std::filesystem::path& root, const std::filesystem::path& from,
                       const std::filesystem::path& target, ToRoot to_root = ToRoot::outside,
                       const RefusedLinks& refused = {});

// True when some part of `name` under `root` is already a symbolic link, or one the drive refused, so writing there
// would go through it.
bool through_symlink(const std::filesystem::path& root, const std::filesystem::path& name,
                     const RefusedLinks& refused = {});

// True when a link in `refused` lies below `folder`: where links are made the folder holds it, so it is not empty
// and cannot give way to a file.
bool holds_refused_link(const RefusedLinks& refused, const std::filesystem::path& folder);

}  // namespace hml::install
