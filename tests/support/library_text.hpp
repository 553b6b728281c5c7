// What the installed libraries say for a failure, asked of them at run time: their wording changes between
// releases, so a test names the failure (a curl code, an errno) and never the words.
#pragma once

#include <curl/curl.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace hml::test {

// libcurl's text for `code`, as the launcher passes a transport failure on.
inline std::string curl_text(CURLcode code) { return curl_easy_strerror(code); }

// The launcher's text for an OS error: the C library's words for `number`, then "(os error N)".
inline std::string os_error_text(int number) {
    return std::generic_category().message(number) + " (os error " + std::to_string(number) + ")";
}

}  // namespace hml::test
