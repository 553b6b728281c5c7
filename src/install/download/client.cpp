/*
 * Sets up the HTTP client for downloads. It has no total time limit, so a large file on a slow
 * line is not cut off merely for taking long; the connect and read limits catch a stalled server.
 */
#include "install/download/client.hpp"

#include "support/fatal.hpp"

namespace hml::install {

support::HttpOptions download_client_options() {
    using namespace std::chrono_literals;
    return support::HttpOptions{.user_agent = "hm-launcher/" HML_VERSION,
                                .connect_timeout = 10s,
                                .total_timeout = {},
                                .read_timeout = 30s,
                                .max_redirects = 10};
}

support::HttpClient new_download_client() {
    auto client = support::HttpClient::create(download_client_options());
    if (!client) support::fail_startup("http client", client.error());
    return std::move(*client);
}

}  // namespace hml::install
