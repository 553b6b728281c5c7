// The error record of every command: support's record with the conversions and forms the layers above need.
#pragma once

#include <curl/curl.h>

#include <exception>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "support/error.hpp"

namespace hml::support {
struct JsonError;
struct HttpError;
}  // namespace hml::support

namespace hml::core {

// The record itself and its plain constructors live at the bottom, where support uses them too.
using support::Error;
using support::error_from_errno;
using support::error_from_io;
using support::error_new;
using support::error_new_owned;
using support::Result;
namespace errors = support::errors;

// "network": the client's description of the failure, never the request's address.
Error error_from_http(CURLcode code);
Error error_from_http(const support::HttpError& failure);

// "bad_data": the reader's description, with " at line L column C" when it has a place in a text.
Error error_from_json(const support::JsonError& failure);

// A job of the asynchronous runtime that did not complete.
struct TaskFailure {
    bool cancelled = false;
    std::optional<std::string> message;  // the fault's own message, if it had one
};
TaskFailure task_failure_from(std::exception_ptr fault);
Error error_from_task(const TaskFailure& failure);  // "internal"

nlohmann::ordered_json error_to_json(const Error& error);  // {"code", "message", "backend"}
std::string error_text(const Error& error);                // "<code>: <message>"

}  // namespace hml::core
