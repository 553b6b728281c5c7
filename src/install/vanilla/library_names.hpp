// What a library's Maven name says: the file's place in a repository, and the library's identity.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "install/vanilla/version_json.hpp"

namespace hml::install {

// "net.example:lib:1.2:natives@zip" -> "net/example/lib/1.2/lib-1.2-natives.zip"; none with fewer than two ":".
std::optional<std::string> maven_path(std::string_view name);

// group:artifact, or group:artifact:classifier; the version and the extension play no part.
std::string library_key(const Library& library);

}  // namespace hml::install
