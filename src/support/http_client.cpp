/*
 * Runs HTTP requests through libcurl and collects the replies, following redirects. A client owns
 * one share of DNS and TLS session data, and each handle it prepares keeps that share alive.
 * perform checks the headers, prepares a handle, points curl's callbacks at sinks on its own stack
 * and runs the transfer; the header callback may switch the body callback from collecting to
 * dropping once the status alone decides the reply. Callbacks note stalls and oversized bodies in
 * flags, which become error codes or kinds after the transfer. A reply with a failing status is
 * still a response, not an error.
 */
#include "support/http_client.hpp"

#include <algorithm>
#include <array>
#include <mutex>

#include "support/ascii_case.hpp"
#include "support/curl_multi.hpp"

namespace hml::support {

namespace {

// curl's global set-up runs once per process; its result is kept so that a later create reports
// the same failure.
std::once_flag global_init_once;
CURLcode global_init_result = CURLE_OK;

std::string_view trim_http(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    // The tail also loses CR and LF, since curl hands over a header line with its line ending
    // still on.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return s;
}

struct BodySink {
    std::string* body;
    std::uint64_t limit;
    bool over = false;
    // Set once the head of a reply whose body is not wanted has come: the rest is counted and dropped.
    bool draining = false;
    std::uint64_t drain_max = 0;
    std::uint64_t drained = 0;
};

size_t collect_body(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    if (sink->draining) {
        // With drain_max 10, pieces of 6 and 4 are dropped and the next byte ends the transfer.
        sink->drained += size * count;
        return sink->drained > sink->drain_max ? 0 : size * count;  // 0 ends the transfer and drops the connection
    }
    // An exact fit passes: with limit 10 and 6 held, a piece of 4 is kept, while one of 5 sets
    // over and ends the transfer.
    if (sink->body->size() + size * count > sink->limit) {
        sink->over = true;
        return 0;  // ends the transfer; the connection is not reused
    }
    sink->body->append(data, size * count);
    return size * count;
}

struct HeadSink {
    CURL* curl;
    std::vector<HttpHeader>* headers;
    bool (*skip_body)(long);
    BodySink* body;
    std::chrono::milliseconds drain_time;
    std::optional<std::chrono::steady_clock::time_point> drain_until;
};

bool has_header(const std::vector<HttpHeader>& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const HttpHeader& h) { return same_header_name(h.name, name); });
}

// The blank line after a head: a final reply whose status the caller wants alone is decided here.
void head_ended(HeadSink& sink) {
    // Once draining, a later blank line must not push the deadline back.
    if (!sink.skip_body || sink.body->draining) return;
    long status = 0;
    curl_easy_getinfo(sink.curl, CURLINFO_RESPONSE_CODE, &status);
    // A 3xx without a Location, such as a usual 304, is final and goes on to skip_body.
    bool followed = status >= 300 && status <= 399 && has_header(*sink.headers, "location");
    if (status < 200 || followed || !sink.skip_body(status)) return;  // an interim reply, or a redirect to follow
    sink.body->draining = true;
    sink.drain_until = std::chrono::steady_clock::now() + sink.drain_time;
}

// Copies each header, since curl only lends its buffer for the call, and returns the full size
// because any other count would abort the transfer.
size_t collect_header(char* data, size_t size, size_t count, void* user) {
    auto& sink = *static_cast<HeadSink*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        sink.headers->clear();  // a new response begins (after a redirect or an interim reply)
    } else if (auto header = parse_header_line(line)) {
        sink.headers->push_back({std::string(header->name), std::string(header->value)});
    } else if (line == "\r\n" || line == "\n") {
        head_ended(sink);
    }
    return size * count;
}

// Tells when curl will send its POST form and so add a Content-Type of its own; it must match the
// choice of method in perform.
bool posts_body(const HttpRequest& request) {
    return request.method != "HEAD" && (request.body || request.method == "POST");
}

}  // namespace

bool same_header_name(std::string_view a, std::string_view b) { return iequals_ascii(a, b); }

bool status_success(long status) { return status >= 200 && status <= 299; }
bool status_failure(long status) { return !status_success(status); }
bool status_not_found(long status) { return status == 404; }
bool status_any(long) { return true; }

bool header_value_safe(std::string_view value) {
    // The explicit length 3 keeps the NUL in the set. A CR or LF would end the header line early
    // and start another, and a NUL would cut the C string given to curl.
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::optional<HeaderLine> parse_header_line(std::string_view line) {
    if (line.starts_with("HTTP/")) return std::nullopt;
    // Only the first colon splits: "Host: a:80" gives Host and a:80. Both views point into line,
    // so they last only as long as its bytes.
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    return HeaderLine{trim_http(line.substr(0, colon)), trim_http(line.substr(colon + 1))};
}

struct HttpClient::Impl {
    HttpOptions options;
    CURLSH* share = nullptr;
    // One mutex for each kind of shared data, indexed by the value curl passes to lock_share.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    // Runs once the client and every handle that keeps this Impl are gone; curl refuses to free a
    // share still in use.
    ~Impl() {
        if (share) curl_share_cleanup(share);
    }
};

namespace {

void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<HttpClient::Impl*>(user)->locks[static_cast<std::size_t>(data)].lock();
}

void unlock_share(CURL*, curl_lock_data data, void* user) {
    static_cast<HttpClient::Impl*>(user)->locks[static_cast<std::size_t>(data)].unlock();
}

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    // The first match wins when a header is repeated; perform leaves only the headers of the last
    // response here.
    for (const auto& h : headers) {
        if (same_header_name(h.name, name)) return h.value;
    }
    return std::nullopt;
}

std::string HttpError::text() const {
    switch (kind) {
        case Kind::transport:
            return curl_easy_strerror(curl);
        case Kind::status:
            return std::string(status >= 500 ? "HTTP status server error (" : "HTTP status client error (") +
                   std::to_string(status) + ")";
        case Kind::decode:
            return "error decoding response body";
        case Kind::too_large:
            return "response body too large";
        case Kind::redirect:
            return "redirect refused";
    }
    return "error sending request";
}

struct StallWatch {
    CURL* curl = nullptr;
    std::chrono::milliseconds limit{0};
    std::chrono::steady_clock::time_point last_activity;
    curl_off_t last_seen = -1;
    bool fired = false;
};

namespace {

// Called at least once a second; any byte of a header or a body, either way, restarts the wait.
int watch_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto* watch = static_cast<StallWatch*>(user);
    auto now = std::chrono::steady_clock::now();
    long header_bytes = 0;
    curl_easy_getinfo(watch->curl, CURLINFO_HEADER_SIZE, &header_bytes);
    // Headers count too, so a slow head whose bytes still come is not taken for silence.
    curl_off_t seen = down + up + header_bytes;
    if (seen != watch->last_seen) {
        watch->last_seen = seen;
        watch->last_activity = now;
        return 0;
    }
    if (now - watch->last_activity >= watch->limit) {
        // Returning 1 makes curl end with CURLE_ABORTED_BY_CALLBACK; fired tells finish that
        // silence was the cause.
        watch->fired = true;
        return 1;
    }
    return 0;
}

}  // namespace

EasyHandle::EasyHandle() = default;

EasyHandle::EasyHandle(CURL* curl, std::shared_ptr<const void> keep) : curl_(curl), keep_(std::move(keep)) {}

EasyHandle::EasyHandle(EasyHandle&& other) noexcept
    : curl_(std::exchange(other.curl_, nullptr)),
      keep_(std::move(other.keep_)),
      watch_(std::move(other.watch_)),
      guard_(std::move(other.guard_)) {}

EasyHandle& EasyHandle::operator=(EasyHandle&& other) noexcept {
    if (this != &other) {
        // The old handle goes before keep_ is replaced, as keep_ may hold the last reference to
        // the share that handle uses.
        if (curl_) curl_easy_cleanup(curl_);
        curl_ = std::exchange(other.curl_, nullptr);
        keep_ = std::move(other.keep_);
        watch_ = std::move(other.watch_);
        guard_ = std::move(other.guard_);
    }
    return *this;
}

// Clears what a former run left. last_seen at -1 differs from any real sum, so the first progress
// call restarts the wait.
void EasyHandle::start() {
    if (watch_) {
        watch_->last_activity = std::chrono::steady_clock::now();
        watch_->last_seen = -1;
        watch_->fired = false;
    }
    if (guard_) guard_->refused = false;
}

// A callback other than the watch can abort with the same code, so only a fired watch turns it
// into a timeout.
CURLcode EasyHandle::finish(CURLcode rc) const {
    if (rc == CURLE_ABORTED_BY_CALLBACK && watch_ && watch_->fired) return CURLE_OPERATION_TIMEDOUT;
    return rc;
}

CURLcode EasyHandle::perform() {
    start();
    return finish(curl_easy_perform(curl_));
}

// A private multi handle rather than curl_easy_perform, whose loop would notice `stop_at` only at its next progress
// call, up to a second late.
CURLcode EasyHandle::perform_until(const std::optional<std::chrono::steady_clock::time_point>& stop_at) {
    // stop_at is a reference read anew on each turn: perform passes head.drain_until, which the
    // header callback sets while the transfer runs. Reaching it is no error, and rc stays
    // CURLE_OK.
    start();
    CurlMulti multi(curl_multi_init());
    if (!multi) return CURLE_OUT_OF_MEMORY;
    CURLcode rc = CURLE_OK;
    {
        // Taken out on the way out of this block: mid-transfer, that closes the connection, never cached half-read
        MultiAttachment attached(multi.get(), curl_);
        if (!attached.ok()) return CURLE_FAILED_INIT;
        for (;;) {
            int running = 0;
            if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
                rc = CURLE_FAILED_INIT;
                break;
            }
            if (running == 0) {
                int left = 0;
                // The transfer's own result comes through this message; curl_multi_perform only
                // reports on the multi handle.
                while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
                    if (message->msg == CURLMSG_DONE && message->easy_handle == curl_) rc = message->data.result;
                }
                break;
            }
            int wait_ms = 1000;
            if (stop_at) {
                // Rounded up, so 0.4 ms left waits 1 ms instead of polling with 0 in a busy loop;
                // only a deadline already reached gives 0 or less.
                auto left = std::chrono::ceil<std::chrono::milliseconds>(*stop_at - std::chrono::steady_clock::now());
                if (left.count() <= 0) break;
                wait_ms = static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), wait_ms));
            }
            if (curl_multi_poll(multi.get(), nullptr, 0, wait_ms, nullptr) != CURLM_OK) {
                rc = CURLE_FAILED_INIT;
                break;
            }
        }
    }
    return finish(rc);
}

bool EasyHandle::redirect_refused() const { return guard_ && guard_->refused; }

EasyHandle::~EasyHandle() {
    // Done before the members go: the share behind keep_, the watch and the guard must all outlast
    // the handle that points to them.
    if (curl_) curl_easy_cleanup(curl_);
}

HeaderList& HeaderList::operator=(HeaderList&& other) noexcept {
    if (this != &other) {
        if (list_) curl_slist_free_all(list_);
        list_ = std::exchange(other.list_, nullptr);
    }
    return *this;
}

HeaderList::~HeaderList() {
    if (list_) curl_slist_free_all(list_);
}

bool HeaderList::append(const std::string& line) {
    // On failure curl returns null and leaves the old list as it was, still owned here.
    curl_slist* grown = curl_slist_append(list_, line.c_str());
    if (grown) list_ = grown;
    return grown != nullptr;
}

std::expected<HttpClient, std::string> HttpClient::create(HttpOptions options) {
    std::call_once(global_init_once, [] { global_init_result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (global_init_result != CURLE_OK) return std::unexpected(curl_easy_strerror(global_init_result));

    // Held on the heap, since curl keeps its address as the lock callbacks' user data while the
    // client object itself may move.
    auto impl = std::make_shared<Impl>();
    impl->options = std::move(options);
    impl->share = curl_share_init();
    if (!impl->share) return std::unexpected("cannot create the shared DNS and TLS session cache");
    bool ok = curl_share_setopt(impl->share, CURLSHOPT_LOCKFUNC, lock_share) == CURLSHE_OK &&
              curl_share_setopt(impl->share, CURLSHOPT_UNLOCKFUNC, unlock_share) == CURLSHE_OK &&
              curl_share_setopt(impl->share, CURLSHOPT_USERDATA, impl.get()) == CURLSHE_OK &&
              curl_share_setopt(impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
              curl_share_setopt(impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
    if (!ok) return std::unexpected("cannot configure the shared DNS and TLS session cache");
    return HttpClient(std::move(impl));
}

const HttpOptions& HttpClient::options() const { return impl_->options; }

std::expected<EasyHandle, HttpError> HttpClient::prepare(const std::string& url) const {
    CURL* curl = curl_easy_init();
    if (!curl) return std::unexpected(HttpError{HttpError::Kind::transport, CURLE_FAILED_INIT});
    EasyHandle handle(curl, impl_);
    const HttpOptions& o = impl_->options;
    CURLcode rc = CURLE_OK;
    // Keeps the first failure and skips the options after it. curl_easy_setopt is variadic, so a
    // number must arrive in the exact type curl reads, hence the 1L and the casts.
    auto set = [&](CURLoption option, auto value) {
        if (rc == CURLE_OK) rc = curl_easy_setopt(curl, option, value);
    };
    set(CURLOPT_SHARE, impl_->share);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));  // also over TLS, where curl would offer h2
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, o.max_redirects);
    set(CURLOPT_UNRESTRICTED_AUTH, 0L);  // credentials stay with the first origin
    set(CURLOPT_POSTREDIR, 0L);          // 301, 302 and 303 go on as GET without the body
    // On the heap, because curl stores the pointer and the EasyHandle is moved out to the caller.
    handle.guard_ = std::make_unique<RedirectGuard>();
    handle.guard_->curl = curl;
    set(CURLOPT_PREREQFUNCTION, check_redirect);
    set(CURLOPT_PREREQDATA, handle.guard_.get());
    set(CURLOPT_USERAGENT, o.user_agent.c_str());
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connect_timeout.count()));
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(o.total_timeout.count()));
    // Zero means no limit on silence, and then no progress callback is set.
    if (o.read_timeout.count() > 0) {
        handle.watch_ = std::make_unique<StallWatch>();
        handle.watch_->curl = curl;
        handle.watch_->limit = o.read_timeout;
        set(CURLOPT_NOPROGRESS, 0L);
        set(CURLOPT_XFERINFOFUNCTION, watch_progress);
        set(CURLOPT_XFERINFODATA, handle.watch_.get());
    }
    set(CURLOPT_URL, url.c_str());
    if (rc != CURLE_OK) return std::unexpected(HttpError{HttpError::Kind::transport, rc});
    return handle;
}

HttpResult<HttpResponse> HttpClient::perform(const HttpRequest& request) const {
    for (const auto& h : request.headers) {
        if (!header_value_safe(h.name) || !header_value_safe(h.value)) {
            return std::unexpected(HttpError{HttpError::Kind::transport, CURLE_BAD_FUNCTION_ARGUMENT});
        }
    }
    auto prepared = prepare(request.url);
    if (!prepared) return std::unexpected(prepared.error());
    CURL* curl = prepared->get();
    const HttpOptions& o = impl_->options;

    HttpResponse response;
    BodySink sink{&response.body, o.max_body, false, false, o.drain_max, 0};
    HeadSink head{curl, &response.headers, request.skip_body, &sink, o.drain_time, std::nullopt};
    HeaderList headers;
    bool listed = true;
    // append comes first so that each line is tried; one failure keeps listed false.
    auto add = [&](const std::string& line) { listed = headers.append(line) && listed; };
    for (const auto& h : request.headers) add(h.name + ": " + h.value);  // verbose output is never on
    // No "100-continue" round trip before a body
    add("Expect:");
    // Without this curl would label every body, the empty one of a bare POST too, as a form.
    if (posts_body(request) && !has_header(request.headers, "content-type")) add("Content-Type:");
    // A request without one of its headers (its Authorization, say) is not sent at all.
    if (!listed) return std::unexpected(HttpError{HttpError::Kind::transport, CURLE_OUT_OF_MEMORY});

    CURLcode rc = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
        if (rc == CURLE_OK) rc = curl_easy_setopt(curl, option, value);
    };
    set(CURLOPT_HTTPHEADER, headers.get());
    set(CURLOPT_WRITEFUNCTION, collect_body);
    set(CURLOPT_WRITEDATA, &sink);
    // An announced length past the bound fails at once; not when the status alone may decide the reply.
    if (!request.skip_body) set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(o.max_body));
    set(CURLOPT_HEADERFUNCTION, collect_header);
    set(CURLOPT_HEADERDATA, &head);
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // a proxy's answer to CONNECT is no reply of ours
    // HEAD drops any body, and GET without one is curl's default and needs nothing. Otherwise the
    // body options make curl post, and CUSTOMREQUEST puts the real method name on it; a DELETE
    // without a body sets the name alone.
    if (request.method == "HEAD") {
        set(CURLOPT_NOBODY, 1L);
    } else if (request.method != "GET" || request.body) {
        if (request.method != "POST") set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
        // curl reads the body from request without copying it, and the explicit size lets it hold
        // NUL bytes.
        if (request.body) {
            set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
            set(CURLOPT_POSTFIELDS, request.body->data());
        } else if (request.method == "POST") {
            set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
            set(CURLOPT_POSTFIELDS, "");
        }
    }
    // Only a request with skip_body can get a drain deadline, so the others use the plain run.
    if (rc == CURLE_OK) rc = request.skip_body ? prepared->perform_until(head.drain_until) : prepared->perform();
    if (!sink.draining) {
        // These tests come before the one on rc: a body refused by the callback arrives as a write
        // error, which would otherwise pass for a transport failure, and a refused redirect would
        // be mistaken in the same way.
        if (sink.over || rc == CURLE_FILESIZE_EXCEEDED) {
            return std::unexpected(HttpError{HttpError::Kind::too_large, rc});
        }
        if (prepared->redirect_refused()) return std::unexpected(HttpError{HttpError::Kind::redirect, rc});
        if (rc != CURLE_OK) return std::unexpected(HttpError{HttpError::Kind::transport, rc});
    }
    // A drained reply stands on its head, whatever came of its body after it.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    // Stays at -1 when the reply names no length, and announced_length is then not touched.
    curl_off_t announced = -1;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK && announced >= 0) {
        response.announced_length = static_cast<std::uint64_t>(announced);
    }
    return response;
}

}  // namespace hml::support
