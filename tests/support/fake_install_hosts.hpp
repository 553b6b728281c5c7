// What a whole install fetches beyond the game's version data, laid on the fake game hosts: the runtime API and
// its archive, and the loader's installer with its digest.
#pragma once

#include <filesystem>
#include <string>

#include "fake_game_hosts.hpp"

namespace hml::test {

// Builds the fake runtime archive in `scratch` and serves it under "/runtime", and `installer` (a stand-in
// loader installer jar) where the loader repository keeps 21.1.5.
void serve_runtime_and_loader(FakeGameHosts& hosts, const std::filesystem::path& scratch, const std::string& installer);

}  // namespace hml::test
