// The error record every layer returns, and the constructors the bottom layer needs; core adds the rest.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace hml::support {

struct Error {
    std::string code;
    std::string message;
    bool backend = false;  // true only when code and message came from the backend (and for a missing session)

    bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;

Error error_new(std::string_view code, std::string_view message);
Error error_new_owned(std::string_view code, std::string&& message);

// "io": "<description> (os error N)" for an OS error number, else the error's own text.
Error error_from_io(std::error_code code);
Error error_from_io(const std::filesystem::filesystem_error& failure);
Error error_from_errno(int number);

}  // namespace hml::support
