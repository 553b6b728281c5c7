// The outside hosts the launcher talks to besides its own backend. The program uses the defaults; tests build
// a value of their own that points at 127.0.0.1.
#pragma once

#include <string>

namespace hml::core {

struct Endpoints {
    std::string runtime_api = "https://api.adoptium.net";  // Java runtime API base
    std::string version_manifest = "https://piston-meta.mojang.com/mc/game/version_manifest_v2.json";
    std::string asset_store = "https://resources.download.minecraft.net";  // no trailing "/"
    std::string library_repository = "https://libraries.minecraft.net/";   // default for libraries without a url
    std::string neoforge_repository = "https://maven.neoforged.net";       // scheme and host
    std::string google_auth = "https://accounts.google.com/o/oauth2/v2/auth";
    std::string google_token = "https://oauth2.googleapis.com/token";

    bool operator==(const Endpoints&) const = default;
};

}  // namespace hml::core
