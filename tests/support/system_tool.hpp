// The system's own tools, by their installed paths: what PATH holds does not matter.
#pragma once

#include <unistd.h>

#include <expected>
#include <string>

namespace hml::test {

inline std::expected<std::string, std::string> system_tool(const std::string& name) {
    for (const char* dir : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
        const std::string candidate = dir + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::unexpected(name + " is not installed");
}

// A tool's one line of output without its line end.
inline std::string output_line(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace hml::test
