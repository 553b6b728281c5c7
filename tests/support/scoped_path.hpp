// PATH pointed at one folder (created) for the life of the object, then put back as it was.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

namespace hml::test {

class ScopedPath {
  public:
    explicit ScopedPath(const std::filesystem::path& only) {
        if (const char* p = ::getenv("PATH")) saved_ = p;
        std::filesystem::create_directories(only);
        ::setenv("PATH", only.c_str(), 1);
    }
    ScopedPath(const ScopedPath&) = delete;
    ScopedPath& operator=(const ScopedPath&) = delete;
    ~ScopedPath() {
        if (saved_) {
            ::setenv("PATH", saved_->c_str(), 1);
        } else {
            ::unsetenv("PATH");
        }
    }

  private:
    std::optional<std::string> saved_;
};

}  // namespace hml::test
