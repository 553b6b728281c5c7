/*
 * Fills in argument templates in one pass from left to right, and derives a stable player id from
 * a name with MD5.
 */
#include "install/launch/placeholders.hpp"

#include <openssl/evp.h>

#include <array>
#include <string>

namespace hml::install {

std::string substitute_placeholders(std::string_view text, const PlaceholderTable& table) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t open = text.find("${", at);
        if (open == std::string_view::npos) break;
        std::size_t close = text.find('}', open + 2);
        if (close == std::string_view::npos) break;
        out.append(text.substr(at, open - at));
        auto entry = table.find(text.substr(open + 2, close - open - 2));
        if (entry != table.end()) {
            out.append(entry->second);
            at = close + 1;
        } else {
            // Not ours: keep "${" and look for a placeholder further in, e.g. in "${x${name}".
            out.append("${");
            // With name=Al, "${x${name}" fails on "x${name", keeps "${", then finds the inner
            // placeholder and gives "${xAl".
            at = open + 2;
        }
    }
    // This also copies the rest when a "${" has no closing brace. `at` never passes the end of the
    // text, so substr cannot throw.
    out.append(text.substr(at));
    return out;
}

std::string offline_uuid(std::string_view name) {
    std::string input = "OfflinePlayer:";
    input.append(name);
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(input.data(), input.size(), digest.data(), &length, EVP_md5(), nullptr);
    // The high four bits become the version, 3, so 0xa7 turns into 0x37. In byte 8 the top two
    // bits become the variant, 10, so 0xff turns into 0xbf.
    digest[6] = static_cast<unsigned char>((digest[6] & 0x0f) | 0x30);
    digest[8] = static_cast<unsigned char>((digest[8] & 0x3f) | 0x80);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < 16; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 0x0f]);
    }
    return out;
}

}  // namespace hml::install
