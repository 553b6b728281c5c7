// The shared HTTP client for every backend call.
#pragma once

#include "support/http_client.hpp"

namespace hml::backend {

support::HttpOptions api_client_options();  // user agent, connect 5 s, total 10 s
// Built once at start-up; a client that cannot be built ends start-up ("http client", exit status 101).
support::HttpClient build_api_client();

}  // namespace hml::backend
