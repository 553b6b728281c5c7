// Installing a Java runtime from the runtime API into the data folder.
#pragma once

#include <cstdint>
#include <filesystem>

#include "core/error.hpp"

namespace hml::install {

struct InstallJob;
struct JavaSeams;

// Asks the runtime API for a JRE of `required`, downloads it (re-verified, stage "java"), unpacks it into
// runtime_dir(data_dir, required) and checks that it starts and is at least `required`.
core::Result<std::filesystem::path> install_runtime(const InstallJob& job, std::uint32_t required,
                                                    const JavaSeams& seams);

}  // namespace hml::install
