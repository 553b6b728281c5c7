// A folder on a drive mounted with programs forbidden (noexec), as some players keep their home or USB drives: a
// small tmpfs of its own for one test.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace hml::test {

class NoexecFolder {
  public:
    // Fails with a reason where this process may not mount (not root): the caller skips then.
    static std::expected<NoexecFolder, std::string> mount();

    NoexecFolder(NoexecFolder&&) noexcept;
    NoexecFolder& operator=(NoexecFolder&&) = delete;
    NoexecFolder(const NoexecFolder&) = delete;
    ~NoexecFolder();  // unmounts and removes the folder

    const std::filesystem::path& root() const { return root_; }

  private:
    NoexecFolder() = default;

    std::filesystem::path root_;
    bool mounted_ = false;
};

}  // namespace hml::test
