#include "support/launcher_run.hpp"

namespace hml::test {

std::expected<ChildProcess, std::string> start_launcher_in(const TempDir& home) {
    return ChildProcess::start({{HML_LAUNCHER_EXE},
                                {{"HOME", home.path().string()},
                                 {"XDG_DATA_HOME", (home / "data").string()},
                                 {"XDG_CACHE_HOME", (home / "cache").string()},
                                 {"XDG_CONFIG_HOME", (home / "config").string()},
                                 {"HML_DATA_DIR", (home / "launcher").string()}},
                                false,
                                home.path()});
}

}  // namespace hml::test
