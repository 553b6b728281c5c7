/*
 * Sets the limits for backend calls and builds their client; build_api_client dereferences the
 * result unconditionally, so it relies on fail_startup not returning.
 */
#include "backend/build_api_client.hpp"

#include "support/fatal.hpp"

namespace hml::backend {

support::HttpOptions api_client_options() {
    using namespace std::chrono_literals;
    return support::HttpOptions{
        .user_agent = "hm-launcher/" HML_VERSION, .connect_timeout = 5s, .total_timeout = 10s, .read_timeout = {}};
}

support::HttpClient build_api_client() {
    auto client = support::HttpClient::create(api_client_options());
    if (!client) support::fail_startup("http client", client.error());
    return std::move(*client);
}

}  // namespace hml::backend
