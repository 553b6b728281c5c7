// A stand-in for xdg-open on a desktop it does not know: it does its work, then stays in the foreground as the
// browser or file manager it ran would, until the test releases it (at the latest when the test ends).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_dir.hpp"

namespace hml::test {

class LingeringOpener {
  public:
    // Writes the program `name` into `bin`; `work` is shell text run first, with the target in "$1". It lingers
    // while its hold file lives, 5 minutes at most (a slow machine still finds it alive).
    LingeringOpener(const std::filesystem::path& bin, const std::string& work, const std::string& name = "xdg-open");
    LingeringOpener(const LingeringOpener&) = delete;
    LingeringOpener& operator=(const LingeringOpener&) = delete;
    ~LingeringOpener();  // releases it and waits for it to end

    // Its process id, once it has started (waits a while for it).
    std::optional<pid_t> pid() const;
    // Running, and not a zombie.
    bool alive() const;
    // Lets it exit.
    void release();
    // Waits until its process is gone altogether: ended and reaped by whoever started it.
    bool gone(std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

  private:
    TempDir dir_;  // its pid and hold files
};

}  // namespace hml::test
