#include "core/error.hpp"

#include "support/http_client.hpp"
#include "support/json_record.hpp"

namespace hml::core {

Error error_new(std::string_view code, std::string_view message) {
    return Error{std::string(code), std::string(message), false};
}

Error error_new_owned(std::string_view code, std::string&& message) {
    return Error{std::string(code), std::move(message), false};
}

Error error_from_errno(int number) {
    return Error{"io", std::generic_category().message(number) + " (os error " + std::to_string(number) + ")", false};
}

Error error_from_io(std::error_code code) {
    if (code.category() == std::generic_category() || code.category() == std::system_category()) {
        return error_from_errno(code.value());
    }
    return Error{"io", code.message(), false};
}

Error error_from_io(const std::filesystem::filesystem_error& failure) {
    // The error number alone: the paths the library adds to its text stay out of the message.
    return error_from_io(failure.code());
}

Error error_from_http(CURLcode code) {
    return error_from_http(support::HttpError{support::HttpError::Kind::transport, code});
}

Error error_from_http(const support::HttpError& failure) { return Error{"network", failure.text(), false}; }

Error error_from_json(const support::JsonError& failure) { return Error{"bad_data", failure.text(), false}; }

TaskFailure task_failure_from(std::exception_ptr fault) {
    if (!fault) return TaskFailure{true, std::nullopt};
    try {
        std::rethrow_exception(fault);
    } catch (const std::exception& e) {
        return TaskFailure{false, std::string(e.what())};
    } catch (...) {
        return TaskFailure{false, std::nullopt};
    }
}

Error error_from_task(const TaskFailure& failure) {
    if (failure.cancelled) return Error{"internal", "task was cancelled", false};
    if (!failure.message) return Error{"internal", "task panicked", false};
    auto quoted = nlohmann::json(*failure.message).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return Error{"internal", "task panicked with message " + quoted, false};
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
