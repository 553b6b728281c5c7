// The C library's locale switched for the life of an object, as GTK's setlocale(LC_ALL, "") does at start, then
// put back as it was.
#pragma once

#include <clocale>
#include <string>

namespace hml::test {

class ScopedLocale {
  public:
    explicit ScopedLocale(const char* name) : saved_(std::setlocale(LC_ALL, nullptr)) {
        active_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;
    ~ScopedLocale() { std::setlocale(LC_ALL, saved_.c_str()); }

    // False when the machine has no such locale generated (the locale is then unchanged).
    bool active() const { return active_; }

  private:
    std::string saved_;
    bool active_ = false;
};

}  // namespace hml::test
