#include "backend/loopback_listener.hpp"

#include <array>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
#include <optional>

#include "backend/google_text.hpp"
#include "support/form_url.hpp"

namespace hml::backend {

using asio::ip::tcp;

struct LoopbackListener::Impl {
    asio::io_context io;
    tcp::acceptor acceptor{io};
};

namespace {

constexpr std::size_t receive_size = 8192;

std::string_view request_line(std::string_view text) {
    auto end = text.find('\n');
    if (end == std::string_view::npos) return text;
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

// One wait: accept, read once under the read limit, answer, and again, until an outcome is set.
class Waiter {
  public:
    Waiter(LoopbackListener::Impl& listener, const std::string& expected, std::chrono::milliseconds read_limit)
        : l_(listener), expected_(expected), read_limit_(read_limit), read_timer_(listener.io) {}

    void start() { accept(); }
    std::optional<core::Result<std::string>>& outcome() { return outcome_; }

    // The wait ran out: everything still pending ends without effect.
    void abandon() {
        abandoned_ = true;
        asio::error_code ignored;
        l_.acceptor.close(ignored);
        read_timer_.cancel();
        if (socket_) socket_->close(ignored);
    }

  private:
    void accept() {
        socket_.emplace(l_.io);
        l_.acceptor.async_accept(*socket_, [this](const asio::error_code& ec) {
            if (abandoned_) return;
            if (ec) {
                outcome_ = std::unexpected(core::error_from_io(ec));
                return;
            }
            read();
        });
    }

    void read() {
        std::uint64_t generation = ++generation_;
        buffer_.fill(0);
        read_timer_.expires_after(read_limit_);
        read_timer_.async_wait([this, generation](const asio::error_code& ec) {
            if (ec || abandoned_ || generation != generation_) return;
            asio::error_code ignored;
            socket_->cancel(ignored);  // the read ends as an error, which counts as nothing read
        });
        socket_->async_read_some(asio::buffer(buffer_), [this](const asio::error_code& ec, std::size_t n) {
            read_timer_.cancel();
            if (abandoned_) return;
            answer(ec ? 0 : n);
        });
    }

    void answer(std::size_t n) {
        std::string text = support::utf8_lossy(std::string_view(buffer_.data(), n));
        std::string_view line = request_line(text);
        auto error = query_param(line, "error");
        auto code = query_param(line, "code");
        auto state = query_param(line, "state");
        bool expected_state = state && *state == expected_;
        if (error && expected_state) {
            respond_html(*socket_, "200 OK", done_page());
            outcome_ = std::unexpected(core::error_new("google_cancelled", ""));
        } else if (code && expected_state) {
            respond_html(*socket_, "200 OK", done_page());
            outcome_ = std::move(*code);
        } else {
            respond_html(*socket_, "404 Not Found", "");
        }
        asio::error_code ignored;
        socket_->close(ignored);
        if (!outcome_) accept();
    }

    LoopbackListener::Impl& l_;
    const std::string& expected_;
    std::chrono::milliseconds read_limit_;
    asio::steady_timer read_timer_;
    std::optional<tcp::socket> socket_;
    std::array<char, receive_size> buffer_{};
    std::uint64_t generation_ = 0;
    bool abandoned_ = false;
    std::optional<core::Result<std::string>> outcome_;
};

}  // namespace

LoopbackListener::LoopbackListener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
LoopbackListener::LoopbackListener(LoopbackListener&&) noexcept = default;
LoopbackListener& LoopbackListener::operator=(LoopbackListener&&) noexcept = default;
LoopbackListener::~LoopbackListener() = default;

core::Result<LoopbackListener> LoopbackListener::open() {
    auto impl = std::make_unique<Impl>();
    asio::error_code ec;
    tcp::endpoint where(asio::ip::make_address_v4("127.0.0.1"), 0);
    impl->acceptor.open(where.protocol(), ec);
    if (!ec) impl->acceptor.bind(where, ec);
    if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (!ec) impl->acceptor.local_endpoint(ec);
    if (ec) return std::unexpected(core::error_from_io(ec));
    return LoopbackListener(std::move(impl));
}

std::uint16_t LoopbackListener::port() const {
    asio::error_code ec;
    return impl_->acceptor.local_endpoint(ec).port();
}

core::Result<std::string> wait_for_code(LoopbackListener listener, const std::string& expected_state,
                                        LoopbackLimits limits) {
    LoopbackListener::Impl& l = *listener.impl_;
    Waiter waiter(l, expected_state, limits.read);
    waiter.start();
    auto deadline = std::chrono::steady_clock::now() + limits.wait;
    while (!waiter.outcome() && std::chrono::steady_clock::now() < deadline && !l.io.stopped()) {
        l.io.run_one_until(deadline);
    }
    core::Result<std::string> outcome = waiter.outcome() ? std::move(*waiter.outcome())
                                                         : std::unexpected(core::error_new("google_cancelled", "timed out"));
    waiter.abandon();
    l.io.restart();
    l.io.run();  // lets the cancelled operations end while the waiter is still there
    return outcome;
}

void respond_html(tcp::socket& socket, std::string_view status, std::string_view body) {
    std::string response = "HTTP/1.1 " + std::string(status) +
                           "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + std::string(body);
    asio::error_code ec;
    asio::write(socket, asio::buffer(response), ec);
    socket.shutdown(tcp::socket::shutdown_send, ec);
}

std::string_view done_page() {
    return "<!doctype html><meta charset=utf-8><title>Hollowmere</title>"
           "<body style=\"font-family:sans-serif;background:#191113;color:#efdfe2;display:grid;place-items:center;"
           "height:100vh;margin:0\">"
           "<h2>Готово. Вернитесь в лаунчер.</h2>";
}

}  // namespace hml::backend
