#include "install/download/transfer.hpp"

#include <utility>

namespace hml::install {

namespace {

struct Exchange {
    CURL* curl = nullptr;
    BodySink* sink = nullptr;
    std::stop_token stop;
    std::string content_range;  // of the latest response head
    bool begun = false;
    std::optional<core::Error> failure;

    bool begin() {
        begun = true;
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        failure = sink->begin(status, content_range);
        return !failure;
    }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        exchange.content_range.clear();  // a new response begins (after a redirect or an interim reply)
    } else if (auto header = support::parse_header_line(line);
               header && support::same_header_name(header->name, "content-range")) {
        exchange.content_range = header->value;
    }
    return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    if (exchange.stop.stop_requested()) return CURL_WRITEFUNC_ERROR;
    if (!exchange.begun && !exchange.begin()) return CURL_WRITEFUNC_ERROR;
    exchange.failure = exchange.sink->write(std::string_view(data, size * count));
    return exchange.failure ? CURL_WRITEFUNC_ERROR : size * count;
}

}  // namespace

std::optional<core::Error> Connections::run(const support::HttpClient& client, const std::string& url,
                                            std::uint64_t offset, BodySink& sink, std::stop_token stop) {
    if (!multi_) {
        multi_.reset(curl_multi_init());
        if (!multi_) return core::error_from_http(CURLE_OUT_OF_MEMORY);
        // One transfer at a time; a few idle connections kept, for the few hosts a list draws from.
        curl_multi_setopt(multi_.get(), CURLMOPT_MAXCONNECTS, 4L);
    }
    CURLM* multi = multi_.get();

    auto prepared = client.prepare(url);
    if (!prepared) return core::error_from_http(prepared.error());
    CURL* curl = prepared->get();
    Exchange exchange;
    exchange.curl = curl;
    exchange.sink = &sink;
    exchange.stop = stop;
    std::string range = std::to_string(offset) + "-";

    CURLcode rc = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
        if (rc == CURLE_OK) rc = curl_easy_setopt(curl, option, value);
    };
    set(CURLOPT_HEADERFUNCTION, on_header);
    set(CURLOPT_HEADERDATA, &exchange);
    set(CURLOPT_WRITEFUNCTION, on_body);
    set(CURLOPT_WRITEDATA, &exchange);
    set(CURLOPT_BUFFERSIZE, 128L * 1024);
    if (offset > 0) set(CURLOPT_RANGE, range.c_str());
    if (rc != CURLE_OK) return core::error_from_http(rc);

    support::MultiAttachment attached(multi, curl);
    if (!attached.ok()) return core::error_from_http(CURLE_FAILED_INIT);
    // Declared after the handles it wakes, so it is gone before they are. A wake left over makes the next
    // transfer's first wait return early, nothing more.
    std::stop_callback wake(stop, [multi] { curl_multi_wakeup(multi); });

    int running = 1;
    while (running) {
        if (curl_multi_perform(multi, &running) != CURLM_OK) return core::error_from_http(CURLE_FAILED_INIT);
        if (stop.stop_requested()) return cancelled();
        // At least every 100 ms, so the client's read time-out is looked at often.
        if (running && curl_multi_poll(multi, nullptr, 0, 100, nullptr) != CURLM_OK) {
            return core::error_from_http(CURLE_FAILED_INIT);
        }
    }
    int left = 0;
    CURLMsg* message = curl_multi_info_read(multi, &left);
    rc = message && message->msg == CURLMSG_DONE ? message->data.result : CURLE_FAILED_INIT;

    if (exchange.failure) return exchange.failure;
    if (stop.stop_requested()) return cancelled();
    if (prepared->redirect_refused())
        return core::error_from_http(support::HttpError{support::HttpError::Kind::redirect, rc, 0});
    // Otherwise only the client's read time-out aborts from a callback: its watch of a silent transfer.
    if (rc == CURLE_ABORTED_BY_CALLBACK) rc = CURLE_OPERATION_TIMEDOUT;
    if (rc != CURLE_OK) return core::error_from_http(rc);
    if (!exchange.begun) exchange.begin();  // an empty body
    return exchange.failure;
}

}  // namespace hml::install
