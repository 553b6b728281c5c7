/*
 * Builds backend requests, sends them through the context's client and turns failures into
 * core::Error. api_exchange refuses plain http to other hosts and performs the transfer, then
 * check_status sorts the reply by status; api_send joins the two, and read_json adds the decoding.
 * fetch_update runs the steps one by one, because one status has a meaning of its own there.
 * Nothing is kept between calls: address and client come from the context passed in.
 */
#include "backend/api_client.hpp"

#include "support/reason_phrase.hpp"
#include "support/url_encoding.hpp"
#include "support/url_origin.hpp"

namespace hml::backend {

namespace {

support::HttpRequest http_request(const ApiRequest& request) {
    support::HttpRequest http{.method = request.method, .url = request.url, .skip_body = request.unread};
    for (std::size_t i = 0; i < request.query.size(); ++i) {
        // The address must come without a query of its own: "/x" with the pairs a=1 and b=2
        // becomes "/x?a=1&b=2".
        http.url += i == 0 ? '?' : '&';
        const auto& [name, value] = request.query[i];
        http.url += support::form_url_encode(name) + "=" + support::form_url_encode(value);
    }
    if (request.bearer) http.headers.push_back({"authorization", "Bearer " + *request.bearer, true});
    if (request.json_body) {
        http.headers.push_back({"content-type", "application/json"});
        http.body = *request.json_body;
    }
    return http;
}

}  // namespace

std::string launcher_url(const core::ApiContext& context, std::string_view path) {
    return context.base_url + "/v1/launcher" + std::string(path);
}

// The replace handler writes invalid UTF-8 as U+FFFD; with the library's default, dump would throw
// on such text.
std::string json_map_body(const nlohmann::json& map) {
    // nlohmann::json keeps object keys in a std::map: ascending byte order.
    return map.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<core::Error> refuse_plain_http(std::string_view url) {
    if (!support::is_plain_http_elsewhere(url)) return std::nullopt;
    return core::error_new(core::errors::network, "the backend address must use https");
}

core::Result<support::HttpResponse> api_exchange(const core::ApiContext& context, const ApiRequest& request) {
    if (auto refused = refuse_plain_http(request.url)) return std::unexpected(std::move(*refused));
    // An empty client is reported as a curl initialisation failure, so perform is not called on
    // it.
    if (!context.client) return std::unexpected(core::error_from_http(CURLE_FAILED_INIT));
    auto reply = context.client.perform(http_request(request));
    if (!reply) return std::unexpected(core::error_from_http(reply.error()));
    return std::move(*reply);
}

core::Result<support::HttpResponse> api_send(const core::ApiContext& context, const ApiRequest& request) {
    auto reply = api_exchange(context, request);
    if (!reply) return reply;
    return check_status(std::move(*reply));
}

core::Result<support::HttpResponse> check_status(support::HttpResponse reply) {
    if (reply.status >= 200 && reply.status <= 299) return reply;
    // The true marks the code as the backend's own answer; account() reports "no account" only for
    // an unauthorized error that carries it.
    if (auto body = support::read_json_text<ApiError>(reply.body)) {
        return std::unexpected(core::Error{std::move(body->error), std::move(body->message), true});
    }
    return std::unexpected(core::error_new_owned(
        core::errors::network,
        "HTTP " + std::to_string(reply.status) + " " + std::string(support::reason_phrase(reply.status))));
}

core::Result<Account> fetch_me(const core::ApiContext& context, const std::string& token) {
    return read_json<Account>(context, {.method = "GET", .url = launcher_url(context, "/me"), .bearer = token});
}

core::Result<BackendConfig> fetch_config(const core::ApiContext& context) {
    return read_json<BackendConfig>(context, {.method = "GET", .url = launcher_url(context, "/config")});
}

core::Result<std::optional<Update>> fetch_update(const core::ApiContext& context, std::string_view target) {
    auto reply = api_exchange(context, {.method = "GET",
                                        .url = launcher_url(context, "/update/" + std::string(target)),
                                        .unread = support::status_not_found});
    if (!reply) return std::unexpected(std::move(reply.error()));
    // Tested before check_status, which would turn the 404 into an error; a 500 still goes there
    // and comes back as one.
    if (reply->status == 404) return std::nullopt;
    auto passed = check_status(std::move(*reply));
    if (!passed) return std::unexpected(std::move(passed.error()));
    return decode_body<Update>(*passed);
}

}  // namespace hml::backend
