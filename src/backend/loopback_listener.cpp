#include "backend/loopback_listener.hpp"

#include <array>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
#include <memory>
#include <optional>
#include <set>

#include "backend/google_text.hpp"
#include "core/page_colours.hpp"
#include "support/utf8.hpp"

namespace hml::backend {

using asio::ip::tcp;

struct LoopbackListener::Impl {
    asio::io_context io;
    tcp::acceptor acceptor{io};
};

namespace {

constexpr std::size_t receive_size = 8192;  // the request line must end within this many bytes

class Waiter;

// One accepted connection: read until its request line ends, under its own limits, answer, close. A browser may
// send the line in more than one segment, and a code cut short would only fail later at the token exchange.
// Each has its own socket, buffer and timer, so a silent or slow one holds no other. Its handlers keep it alive
// until they have all run.
class Connection : public std::enable_shared_from_this<Connection> {
  public:
    Connection(Waiter& waiter, tcp::socket socket);
    ~Connection();

    void start();
    void stop();

  private:
    void read();
    void answer(std::string_view line);
    void refuse();

    Waiter& waiter_;
    tcp::socket socket_;
    asio::steady_timer timer_;
    std::array<char, receive_size> buffer_{};
    std::size_t received_ = 0;
    bool answered_ = false;
};

// One wait: accepts and serves connections side by side until the first redirect with the expected state sets
// the outcome.
class Waiter {
  public:
    Waiter(LoopbackListener::Impl& listener, const std::string& expected, std::chrono::milliseconds read_limit)
        : l_(listener), expected_(expected), read_limit_(read_limit) {}

    void start() { accept(); }
    std::optional<core::Result<std::string>>& outcome() { return outcome_; }
    bool over() const { return abandoned_ || outcome_.has_value(); }

    // The wait is over: the listener and every connection still open are closed, and what is still pending
    // ends without effect.
    void abandon() {
        abandoned_ = true;
        asio::error_code ignored;
        l_.acceptor.close(ignored);
        for (Connection* c : live_) c->stop();
    }

  private:
    friend class Connection;

    // Past this many connections at once the rest wait in the system's queue, so no flood of them can use up
    // the process's file descriptors (which would end the wait as a failed accept).
    static constexpr std::size_t max_connections = 64;

    void accept() {
        accepting_ = true;
        l_.acceptor.async_accept([this](const asio::error_code& ec, tcp::socket socket) {
            accepting_ = false;
            if (over()) return;
            if (ec) {
                outcome_ = std::unexpected(core::error_from_io(ec));
                return;
            }
            std::make_shared<Connection>(*this, std::move(socket))->start();
            if (live_.size() < max_connections) accept();
        });
    }

    void joined(Connection* c) { live_.insert(c); }
    void left(Connection* c) {
        live_.erase(c);
        if (!over() && !accepting_) accept();
    }

    LoopbackListener::Impl& l_;
    const std::string& expected_;
    std::chrono::milliseconds read_limit_;
    std::set<Connection*> live_;
    bool accepting_ = false;
    bool abandoned_ = false;
    std::optional<core::Result<std::string>> outcome_;
};

Connection::Connection(Waiter& waiter, tcp::socket socket)
    : waiter_(waiter), socket_(std::move(socket)), timer_(socket_.get_executor()) {
    waiter_.joined(this);
}

Connection::~Connection() { waiter_.left(this); }

void Connection::start() {
    timer_.expires_after(waiter_.read_limit_);
    timer_.async_wait([self = shared_from_this()](const asio::error_code& ec) {
        if (ec) return;
        asio::error_code ignored;
        self->socket_.cancel(ignored);  // the read ends as an error: the line never ended in time
    });
    read();
}

void Connection::read() {
    auto room = asio::buffer(buffer_.data() + received_, buffer_.size() - received_);
    socket_.async_read_some(room, [self = shared_from_this()](const asio::error_code& ec, std::size_t n) {
        if (self->waiter_.over()) return;
        std::size_t from = self->received_;
        self->received_ += ec ? 0 : n;
        std::string_view got(self->buffer_.data(), self->received_);
        auto end = got.find('\n', from);
        if (end != std::string_view::npos) {
            self->timer_.cancel();
            std::string_view line = got.substr(0, end);
            if (line.ends_with('\r')) line.remove_suffix(1);
            self->answer(line);
        } else if (ec || self->received_ == self->buffer_.size()) {
            self->timer_.cancel();  // closed, failed, timed out or too long before the line ended
            self->refuse();
        } else {
            self->read();
        }
    });
}

void Connection::stop() {
    // A request begun but not finished when the wait ends is refused, not left unanswered.
    if (received_ > 0 && !answered_) refuse();
    asio::error_code ignored;
    timer_.cancel();
    socket_.close(ignored);
}

void Connection::refuse() {
    answered_ = true;
    respond_html(socket_, "404 Not Found", "");
    asio::error_code ignored;
    socket_.close(ignored);
}

void Connection::answer(std::string_view raw_line) {
    answered_ = true;
    std::string line = support::utf8_lossy(raw_line);
    auto error = query_param(line, "error");
    auto code = query_param(line, "code");
    auto state = query_param(line, "state");
    bool expected_state = state && *state == waiter_.expected_;
    if (error && expected_state) {
        respond_html(socket_, "200 OK", done_page());
        waiter_.outcome_ = std::unexpected(core::error_new(core::errors::google_cancelled, ""));
    } else if (code && expected_state) {
        respond_html(socket_, "200 OK", done_page());
        waiter_.outcome_ = std::move(*code);
    } else {
        respond_html(socket_, "404 Not Found", "");
    }
    asio::error_code ignored;
    socket_.close(ignored);
}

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
    core::Result<std::string> outcome =
        waiter.outcome() ? std::move(*waiter.outcome())
                         : std::unexpected(core::error_new(core::errors::google_cancelled, "timed out"));
    waiter.abandon();
    l.io.restart();
    l.io.run();  // lets the cancelled operations end while the waiter is still there
    return outcome;
}

void respond_html(tcp::socket& socket, std::string_view status, std::string_view body) {
    std::string response =
        "HTTP/1.1 " + std::string(status) +
        "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n\r\n" + std::string(body);
    asio::error_code ec;
    asio::write(socket, asio::buffer(response), ec);
    socket.shutdown(tcp::socket::shutdown_send, ec);
}

std::string_view done_page() {
    static const std::string page =
        "<!doctype html><meta charset=utf-8><title>Hollowmere</title>"
        "<body style=\"font-family:sans-serif;background:" +
        std::string(core::surface_colour) + ";color:" + std::string(core::on_surface_colour) +
        ";display:grid;place-items:center;height:100vh;margin:0\">"
        "<h2>Готово. Вернитесь в лаунчер.</h2>";
    return page;
}

}  // namespace hml::backend
