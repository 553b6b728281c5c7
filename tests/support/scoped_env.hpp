// One environment variable set for the life of an object, then put back as it was; PATH pointed at one folder.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

namespace hml::test {

class ScopedEnv {
  public:
    ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
        if (const char* v = ::getenv(name_.c_str())) saved_ = v;
        ::setenv(name_.c_str(), value.c_str(), 1);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        if (saved_) {
            ::setenv(name_.c_str(), saved_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }

  private:
    std::string name_;
    std::optional<std::string> saved_;
};

// PATH naming only `only`, which is created first.
class ScopedPath {
  public:
    explicit ScopedPath(const std::filesystem::path& only) : path_("PATH", (create(only), only.string())) {}

  private:
    static void create(const std::filesystem::path& dir) { std::filesystem::create_directories(dir); }
    ScopedEnv path_;
};

}  // namespace hml::test
