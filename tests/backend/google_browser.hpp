// Plays the browser for the Google sign-in tests: raw requests to the loopback listener.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace hml::test {

// Sends all of `bytes` on `fd`, as far as the other end takes them.
inline void send_raw(int fd, std::string_view bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
}

// A connection to 127.0.0.1:`port` that has sent `bytes` (nothing when empty); -1 when none could be made.
inline int connect_raw(std::uint16_t port, std::string_view bytes) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    send_raw(fd, bytes);
    return fd;
}

// Everything that arrives on `fd` until the listener closes or `limit` passes; closes `fd`.
inline std::string read_raw(int fd, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    if (fd < 0) return {};
    std::string reply;
    auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return reply;
}

// Connects, sends `bytes`, and returns everything that arrives until the listener closes (empty when no
// connection could be made).
inline std::string exchange_raw(std::uint16_t port, std::string_view bytes,
                                std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return read_raw(connect_raw(port, bytes), limit);
}

inline std::string get_request(std::string_view target) {
    return "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

}  // namespace hml::test
