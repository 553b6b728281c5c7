// Whole writes and copies between open files, retried where a signal cut them short.
#pragma once

#include <cerrno>
#include <string_view>

#include "support/error.hpp"

namespace hml::support {

// Calls `call` (a system call returning -1 on failure) again for as long as a signal cuts it short.
int retry_eintr(auto call) {
    int rc;
    do rc = call();
    while (rc < 0 && errno == EINTR);
    return rc;
}

// Writes all of `bytes` to `fd`.
Result<void> write_all(int fd, std::string_view bytes);

// Copies what `from` holds from its current offset to its end onto `to`.
Result<void> copy_all(int from, int to);

}  // namespace hml::support
