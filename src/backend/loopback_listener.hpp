// The loopback HTTP listener that receives the browser's redirect after the Google sign-in.
#pragma once

#include <asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace hml::backend {

struct LoopbackLimits {
    std::chrono::milliseconds wait{std::chrono::minutes(5)};  // from the start of the wait to the accepted redirect
    // A connection whose request line has not ended by then is answered 404 and closed; it holds no other
    // meanwhile.
    std::chrono::milliseconds read{std::chrono::seconds(5)};
};

// A TCP listener on 127.0.0.1 at a port of the system's choice. Move-only; closing it ends every connection.
class LoopbackListener {
  public:
    static core::Result<LoopbackListener> open();
    LoopbackListener(LoopbackListener&&) noexcept;
    LoopbackListener& operator=(LoopbackListener&&) noexcept;
    ~LoopbackListener();

    std::uint16_t port() const;

    struct Impl;

  private:
    explicit LoopbackListener(std::unique_ptr<Impl> impl);
    friend core::Result<std::string> wait_for_code(LoopbackListener listener, const std::string& expected_state,
                                                   LoopbackLimits limits);
    std::unique_ptr<Impl> impl_;
};

// Serves connections side by side, each read until its request line ends (within `limits.read` and 8 KiB), until a
// redirect carries the expected state: its decoded "code", or "google_cancelled" with an empty message when it
// carries "error" instead; both are answered with the done page, anything else 404, and so is a line that never
// ends or is still unfinished when the wait is over. "google_cancelled", "timed out" when `limits.wait` passes first;
// "io" when accepting fails. The listener is closed when this returns.
core::Result<std::string> wait_for_code(LoopbackListener listener, const std::string& expected_state,
                                        LoopbackLimits limits = {});

// Writes one HTTP/1.1 response (HTML, with its length, "Connection: close") and shuts the sending side down.
// Never fails: a write error ends the writing.
void respond_html(asio::ip::tcp::socket& socket, std::string_view status, std::string_view body);

// The page the browser shows once the redirect has been taken.
std::string_view done_page();

}  // namespace hml::backend
