// The one road to the backend: addressing, bearer authorisation, the status check and the mapping of every failure
// onto core::Error, and the calls several commands share.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/records.hpp"
#include "core/app_state.hpp"
#include "core/error.hpp"
#include "core/session_store.hpp"
#include "support/http_client.hpp"
#include "support/json_record.hpp"

namespace hml::backend {

struct ApiRequest {
    std::string method = "GET";
    std::string url{};                                         // the whole address; see launcher_url
    std::optional<std::string> bearer{};                       // the session token: "authorization: Bearer ..."
    std::optional<std::string> json_body{};                    // compact JSON, sent as application/json
    std::vector<std::pair<std::string, std::string>> query{};  // form-URL encoded onto the address
    // The statuses this row decides without the body (support::status_success and its kin): such a reply passes
    // on when its head arrives, with an empty body. Null: every body is read.
    bool (*unread)(long status) = nullptr;
};

// "{base_url}/v1/launcher{path}"; `path` begins with "/".
std::string launcher_url(const core::ApiContext& context, std::string_view path);
// A JSON map written compact with its keys in ascending byte order.
std::string json_map_body(const nlohmann::json& map);

// Plain http to a host other than this machine would carry the password, the session token and the pack's
// digests in clear, open to anyone on the way: such an address gets "network" and nothing is sent to it.
std::optional<core::Error> refuse_plain_http(std::string_view url);

// Sends the request and hands the reply to check_status. The reply's body has been read (up to the client's bound),
// unless the request's `unread` says otherwise, but is not looked at for a 2xx status. A transport failure is
// "network" with the client's text.
core::Result<support::HttpResponse> api_send(const core::ApiContext& context, const ApiRequest& request);
// Only sends: a transport failure is "network"; any status is a reply. For the rows that test the status themselves.
core::Result<support::HttpResponse> api_exchange(const core::ApiContext& context, const ApiRequest& request);
// 2xx passes untouched; otherwise an ApiError body gives its code and message (backend true), any other body
// "network" with "HTTP <code> <reason>".
core::Result<support::HttpResponse> check_status(support::HttpResponse reply);

// What a record must hold beyond its form: a sign-in's token goes into the Authorization header of later calls.
inline bool usable_reply(const auto&) { return true; }
inline bool usable_reply(const SessionOut& out) { return core::valid_session_token(out.session); }

// The body of a reply that passed, read as T; a body that does not fit is "network" "error decoding response body".
template <class T>
core::Result<T> decode_body(const support::HttpResponse& reply) {
    auto read = support::read_json_text<T>(reply.body);
    if (!read || !usable_reply(*read)) {
        return std::unexpected(core::error_from_http(support::HttpError{support::HttpError::Kind::decode}));
    }
    return std::move(*read);
}

// api_send, then the whole body read as T (a record of records.hpp, or a list of one).
template <class T>
core::Result<T> read_json(const core::ApiContext& context, const ApiRequest& request) {
    auto reply = api_send(context, request);
    if (!reply) return std::unexpected(std::move(reply.error()));
    return decode_body<T>(*reply);
}

// GET /me with the bearer token.
core::Result<Account> fetch_me(const core::ApiContext& context, const std::string& token);
// GET /config.
core::Result<BackendConfig> fetch_config(const core::ApiContext& context);
// GET /update/{target}: 404 (whatever the body) is none.
core::Result<std::optional<Update>> fetch_update(const core::ApiContext& context, std::string_view target);

}  // namespace hml::backend
