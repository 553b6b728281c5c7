/*
 * Turns failures of other layers (HTTP, JSON, background tasks) into the one Error record, and
 * that record into JSON or a line of text. Task faults take two steps: the exception is first
 * reduced to a TaskFailure, then worded as an "internal" error. The errors made here carry
 * `backend` false, as none of them is the backend's own reply.
 */
#include "core/error.hpp"

#include "support/http_client.hpp"
#include "support/json_record.hpp"

namespace hml::core {

Error error_from_http(CURLcode code) {
    return error_from_http(support::HttpError{support::HttpError::Kind::transport, code});
}

Error error_from_http(const support::HttpError& failure) { return Error{errors::network, failure.text(), false}; }

Error error_from_json(const support::JsonError& failure) { return Error{errors::bad_data, failure.text(), false}; }

TaskFailure task_failure_from(std::exception_ptr fault) {
    // No exception stands for a cancelled task. The test must come first, since rethrowing a null
    // exception_ptr is undefined.
    if (!fault) return TaskFailure{true, std::nullopt};
    try {
        std::rethrow_exception(fault);
    } catch (const std::exception& e) {
        return TaskFailure{false, std::string(e.what())};
    } catch (...) {
        // Something not derived from std::exception was thrown, so there is no message to keep.
        return TaskFailure{false, std::nullopt};
    }
}

Error error_from_task(const TaskFailure& failure) {
    if (failure.cancelled) return Error{errors::internal, "task was cancelled", false};
    if (!failure.message) return Error{errors::internal, "task panicked", false};
    // Dumping as JSON adds the quotes and escapes: a message of two lines stays on one, with \n
    // between them. The replace handler keeps bytes that are not UTF-8 from throwing here.
    auto quoted = nlohmann::json(*failure.message).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return Error{errors::internal, "task panicked with message " + quoted, false};
}

nlohmann::ordered_json error_to_json(const Error& error) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["code"] = error.code;
    object["message"] = error.message;
    object["backend"] = error.backend;
    return object;
}

std::string error_text(const Error& error) { return error.code + ": " + error.message; }

}  // namespace hml::core
