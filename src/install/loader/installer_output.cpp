/*
 * Cleans each line once, then returns a shortened copy as the detail and queues the full line for
 * joined().
 */
#include "install/loader/installer_output.hpp"

#include "core/settings.hpp"
#include "support/utf8.hpp"

namespace hml::install {

// Cuts between characters only: "éa" (C3 A9 61) with count 1 ends at byte 2.
std::string first_chars(std::string_view text, std::size_t count) {
    std::size_t end = 0;
    for (std::size_t seen = 0; end < text.size() && seen < count; ++seen) {
        ++end;  // past the lead byte, then past its continuation bytes
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    }
    return std::string(text.substr(0, end));
}

std::optional<std::string> InstallerOutput::add(std::string_view raw_line) {
    std::string line = core::trim_unicode_space(support::utf8_lossy(raw_line));
    if (line.empty()) return std::nullopt;
    // Must come before the move below, which empties `line`.
    std::string detail = first_chars(line, installer_detail_chars);
    if (lines_.size() == installer_lines_kept) lines_.pop_front();
    lines_.push_back(std::move(line));
    return detail;
}

std::string InstallerOutput::joined() const {
    std::string text;
    for (const auto& line : lines_) {
        // Enough as a first-line test because add() never keeps an empty line.
        if (!text.empty()) text += '\n';
        text += line;
    }
    return text;
}

}  // namespace hml::install
