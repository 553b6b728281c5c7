// The window's light or dark variant, following the desktop's preference for as long as the object lives.
#pragma once

#include <memory>

namespace hml::shell {

class ColorSchemeWatch;

class WindowTheme {
  public:
    // On the main thread, after GTK's start; returns at once, the preference is applied when it comes.
    WindowTheme();
    WindowTheme(const WindowTheme&) = delete;
    WindowTheme& operator=(const WindowTheme&) = delete;
    ~WindowTheme();  // on the main thread; nothing is applied after it

    struct Applied;

  private:
    std::shared_ptr<Applied> applied_;
    std::unique_ptr<ColorSchemeWatch> watch_;
};

}  // namespace hml::shell
