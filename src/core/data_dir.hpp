// Where the launcher keeps its files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/error.hpp"

namespace hml::core {

// What the rule reads: the environment and the home directory of the user's account entry.
struct DataDirInputs {
    std::optional<std::string> hml_data_dir;   // HML_DATA_DIR
    std::optional<std::string> xdg_data_home;  // XDG_DATA_HOME
    std::optional<std::string> home;           // HOME
    std::optional<std::string> account_home;   // the passwd entry's home directory
    std::filesystem::path working_dir{};       // the process's working folder; empty: none known
};

// HML_DATA_DIR as set when not empty; else the XDG data directory (an absolute XDG_DATA_HOME, or ".local/share"
// under the home directory) joined with "hm-launcher"; else {"io", "no data directory"}. A relative result is
// taken against the working folder, so children started in other folders find the same files. Creates nothing.
Result<std::filesystem::path> resolve_data_dir(const DataDirInputs& inputs);
Result<std::filesystem::path> resolve_data_dir();  // from this process's environment

DataDirInputs data_dir_inputs_of_process();

}  // namespace hml::core
