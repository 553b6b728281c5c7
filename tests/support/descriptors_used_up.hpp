// Every descriptor the process may open is taken while one of these lives, so the next open fails with EMFILE.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace hml::test {

struct DescriptorsUsedUp {
    rlimit saved{};
    std::vector<int> taken;
    DescriptorsUsedUp() {
        ::getrlimit(RLIMIT_NOFILE, &saved);
        rlimit low = saved;  // a low limit, so that filling the table takes a moment, not millions of opens
        low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 1024);
        ::setrlimit(RLIMIT_NOFILE, &low);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
    }
    DescriptorsUsedUp(const DescriptorsUsedUp&) = delete;
    DescriptorsUsedUp& operator=(const DescriptorsUsedUp&) = delete;
    ~DescriptorsUsedUp() {
        for (int fd : taken) ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &saved);
    }
};

}  // namespace hml::test
