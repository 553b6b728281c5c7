// Libraries as download items: where each allowed library comes from and where it goes.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "core/endpoints.hpp"
#include "install/download/engine.hpp"
#include "install/vanilla/version_json.hpp"

namespace hml::install {

// None for a library its rules disallow, one without a path, a path safe_join refuses, or an artifact without
// an address. A library without an artifact comes from its own repository `url`, else the default repository.
std::optional<DownloadItem> library_download_item(const Library& library, const std::filesystem::path& library_dir,
                                                  const core::Endpoints& endpoints);

// The item of every library that yields one, in order.
std::vector<DownloadItem> library_items(const std::vector<Library>& libraries, const std::filesystem::path& library_dir,
                                        const core::Endpoints& endpoints);

}  // namespace hml::install
