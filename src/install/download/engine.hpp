// Fetching lists of files to local paths: which are already current, the others twelve at a time, resumed from
// their partial files, three attempts each, each verified before it replaces its target.
#pragma once

#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "install/download/file.hpp"
#include "install/job/progress.hpp"
#include "support/http_client.hpp"

namespace hml::install {

// Makes every file of the list current. Reports under `stage` only when something must be fetched; with `repair`
// it first reports {"verify", 0, 0} and checks every digest. The first failed download fails the list. Once it
// returns, what it fetched is on the drive, names included.
core::Result<void> download_items(std::vector<DownloadItem> items, const support::HttpClient& client,
                                  std::string_view stage, const ProgressFn& progress, bool repair,
                                  const DownloadTuning& tuning = default_tuning());

// The items that are not current, in the order their checks finished.
std::vector<DownloadItem> collect_pending_items(std::vector<DownloadItem> items, bool repair,
                                                const DownloadTuning& tuning = default_tuning());

}  // namespace hml::install
