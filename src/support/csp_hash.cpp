/*
 * Hashes a script's text and formats the digest as a policy source.
 */
#include "support/csp_hash.hpp"

#include <openssl/evp.h>

namespace hml::support {

std::string csp_sha256_source(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    // 32 digest bytes make 44 characters, plus the NUL that EVP_EncodeBlock writes.
    std::string b64(4 * ((length + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest, static_cast<int>(length));
    b64.resize(static_cast<std::size_t>(n));
    // The single quotes are part of the policy's syntax.
    return "'sha256-" + b64 + "'";
}

}  // namespace hml::support
