// The small text routines of the Google sign-in: the redirect's query, PKCE values, the secret.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hml::backend {

// The decoded value of the first `name=` pair in the query of a request line's target; none without one.
std::optional<std::string> query_param(std::string_view request_line, std::string_view name);

// 32 strong random bytes, URL-safe Base64 without padding: 43 characters. Empty if no random bytes were had.
std::string random_token();
// The S256 challenge of a verifier: URL-safe Base64, no padding, of its SHA-256.
std::string code_challenge(std::string_view verifier);

// HML_GOOGLE_CLIENT_SECRET as it stands now; none when unset, empty or not UTF-8.
std::optional<std::string> google_client_secret();

}  // namespace hml::backend
