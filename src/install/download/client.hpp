// The shared HTTP client for file downloads and the install pipeline's other requests.
#pragma once

#include "support/http_client.hpp"

namespace hml::install {

support::HttpOptions download_client_options();  // user agent, connect 10 s, read 30 s, no total limit
// Built once at start-up; a client that cannot be built ends start-up ("http client", exit status 101).
support::HttpClient new_download_client();

}  // namespace hml::install
