// PNG pictures fetched from the backend and handed to the page inline, as data URLs.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "support/http_client.hpp"

namespace hml::backend {

inline constexpr std::size_t png_min_size = 8;  // the signature alone

bool has_png_signature(std::string_view bytes);
std::string png_data_url(std::string_view bytes);  // "data:image/png;base64," and the standard, padded Base64

// GET `url` on `client` without authorisation. The body as a data URL when the status is 2xx and the body holds
// 8 to `limit` bytes beginning with the PNG signature; none for any failure. A declared length over `limit` is
// refused before the body is read, and without one the transfer stops once `limit` + 1 bytes have arrived. Nothing
// is asked of a plain http address off this machine.
std::optional<std::string> fetch_png_data_url(const support::HttpClient& client, const std::string& url,
                                              std::size_t limit);

}  // namespace hml::backend
