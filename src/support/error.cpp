#include "support/error.hpp"

namespace hml::support {

Error error_new(std::string_view code, std::string_view message) {
    return Error{std::string(code), std::string(message), false};
}

Error error_new_owned(std::string_view code, std::string&& message) {
    return Error{std::string(code), std::move(message), false};
}

Error error_from_errno(int number) {
    return Error{errors::io, std::generic_category().message(number) + " (os error " + std::to_string(number) + ")",
                 false};
}

Error error_from_io(std::error_code code) {
    if (code.category() == std::generic_category() || code.category() == std::system_category()) {
        return error_from_errno(code.value());
    }
    return Error{errors::io, code.message(), false};
}

Error error_from_io(const std::filesystem::filesystem_error& failure) {
    // The error number alone: the paths the library adds to its text stay out of the message.
    return error_from_io(failure.code());
}

}  // namespace hml::support
