// One GET streamed to a sink, driven by a curl multi handle so that a stop request ends it at once, even while
// the peer is silent.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "support/curl_multi.hpp"
#include "support/http_client.hpp"

namespace hml::install {

// Receives the final response of a transfer; an error from either call ends the transfer with that error.
class BodySink {
  public:
    virtual ~BodySink() = default;
    // Once, before the first body byte (or at the end of an empty body), with the status and Content-Range.
    virtual std::optional<core::Error> begin(long status, std::string_view content_range) = 0;
    virtual std::optional<core::Error> write(std::string_view piece) = 0;
};

// The connections of one thread's transfers, run one after another: a curl multi handle that keeps them between
// transfers. libcurl lets no other thread use them, so each thread that downloads owns its own.
class Connections {
  public:
    // Sends GET `url` ("Range: bytes=<offset>-" when offset > 0). None when the body arrived whole; else the
    // sink's error, "network" for a failed exchange, or "cancelled" when `stop` was requested. A transfer that
    // ends before its body does closes its connection: none is kept half-read.
    std::optional<core::Error> run(const support::HttpClient& client, const std::string& url, std::uint64_t offset,
                                   BodySink& sink, std::stop_token stop);

  private:
    support::CurlMulti multi_;  // made with the first transfer
};

inline constexpr std::string_view cancelled_code = core::errors::cancelled;
inline core::Error cancelled() { return core::error_new(cancelled_code, "download abandoned"); }

}  // namespace hml::install
