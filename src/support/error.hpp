// The error record every layer returns, and the constructors the bottom layer needs; core adds the rest.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace hml::support {

// The codes of the errors the launcher raises. The page words them in web/strings.js (its group errors), and
// shows its text for an unknown code for the few it leaves unworded; a test checks that the two agree.
namespace errors {
inline constexpr char network[] = "network";
inline constexpr char unauthorized[] = "unauthorized";
inline constexpr char download[] = "download";
inline constexpr char checksum[] = "checksum";
inline constexpr char io[] = "io";
inline constexpr char bad_manifest[] = "bad_manifest";
inline constexpr char bad_data[] = "bad_data";
inline constexpr char java_invalid[] = "java_invalid";
inline constexpr char java_missing[] = "java_missing";
inline constexpr char installer_failed[] = "installer_failed";
inline constexpr char install_incomplete[] = "install_incomplete";
inline constexpr char launch_failed[] = "launch_failed";
inline constexpr char already_running[] = "already_running";
inline constexpr char google_unavailable[] = "google_unavailable";
inline constexpr char google_cancelled[] = "google_cancelled";
inline constexpr char update_failed[] = "update_failed";
inline constexpr char cancelled[] = "cancelled";
inline constexpr char internal[] = "internal";

// Every code above.
inline constexpr std::string_view raised[] = {network,
                                              unauthorized,
                                              download,
                                              checksum,
                                              io,
                                              bad_manifest,
                                              bad_data,
                                              java_invalid,
                                              java_missing,
                                              installer_failed,
                                              install_incomplete,
                                              launch_failed,
                                              already_running,
                                              google_unavailable,
                                              google_cancelled,
                                              update_failed,
                                              cancelled,
                                              internal};

// The backend's own codes that the launcher acts on (only the backend sends them).
inline constexpr char conflict[] = "conflict";
inline constexpr char bad_request[] = "bad_request";
inline constexpr char name_required[] = "name_required";
}  // namespace errors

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
