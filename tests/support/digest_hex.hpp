// Digests of bytes held in memory, as lowercase hex: what tests name served files by and compare files with.
#pragma once

#include <string>
#include <string_view>

#include "support/digest.hpp"

namespace hml::test {

inline std::string digest_hex(support::HashKind kind, std::string_view bytes) {
    support::Hasher hasher(kind);
    hasher.update(bytes);
    return hasher.finish_hex();
}

inline std::string sha1_hex(std::string_view bytes) { return digest_hex(support::HashKind::sha1, bytes); }
inline std::string sha256_hex(std::string_view bytes) { return digest_hex(support::HashKind::sha256, bytes); }

}  // namespace hml::test
