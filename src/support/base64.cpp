/*
 * Encodes through OpenSSL; the URL-safe form rewrites the standard one.
 */
#include "support/base64.hpp"

#include <openssl/evp.h>

#include <algorithm>

namespace hml::support {

std::string base64_encode(std::string_view bytes) {
    // EVP_EncodeBlock also writes a NUL, hence the extra byte, which the resize drops.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string base64url_encode(std::string_view bytes) {
    std::string out = base64_encode(bytes);
    while (!out.empty() && out.back() == '=') out.pop_back();
    // The bytes fb ff encode as "+/8=" and end as "-_8".
    std::replace(out.begin(), out.end(), '+', '-');
    std::replace(out.begin(), out.end(), '/', '_');
    return out;
}

}  // namespace hml::support
