// The loader installer's standard output as the launcher keeps it: progress details and the last lines.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace hml::install {

inline constexpr std::size_t installer_lines_kept = 12;
inline constexpr std::size_t installer_detail_chars = 120;

// The first `count` Unicode scalar values of UTF-8 text.
std::string first_chars(std::string_view text, std::size_t count);

class InstallerOutput {
  public:
    // Takes one raw output line (without its line ending; bytes that are not UTF-8 are replaced). Gives the
    // progress detail for it, or none for a blank line, which is not kept.
    std::optional<std::string> add(std::string_view raw_line);
    // The kept lines, oldest first, joined with "\n".
    std::string joined() const;

  private:
    std::deque<std::string> lines_;
};

}  // namespace hml::install
