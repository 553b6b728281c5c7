#include "install/pack/manifest_check.hpp"

#include "install/pack/paths.hpp"

namespace hml::install {

core::Result<void> check_pack_files(const std::vector<backend::FileEntry>& files) {
    for (const auto& entry : files) {
        if (pack_path_refused(entry.path) || pack_url_refused(entry.url)) {
            return std::unexpected(core::error_new_owned("bad_manifest", "refused path " + entry.path));
        }
    }
    return {};
}

}  // namespace hml::install
