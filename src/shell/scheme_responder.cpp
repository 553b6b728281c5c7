#include <webkit2/webkit2.h>

#include <mutex>

#include "shell/app_impl.hpp"
#include "shell/main_thread.hpp"
#include "shell/scheme_response.hpp"
#include "shell/shell.hpp"
#include "shell/toolkit_owners.hpp"

namespace hml::shell {

// Holds a reference on the WebKit request until it is answered; the reference is given back on the main thread.
// Only the main thread takes it out, to answer it: an answer still queued when the loop ends leaves it here, where
// the shell's last sweep finds it.
struct SchemeResponder::Pending {
    explicit Pending(WebKitURISchemeRequest* r) : request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(r))) {}
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
    ~Pending() {
        if (request) post_to_main([r = std::move(request)] {});
    }
    std::mutex mutex;
    Owned<WebKitURISchemeRequest> request;
};

std::shared_ptr<SchemeResponder::Pending> make_scheme_pending(WebKitURISchemeRequest* request) {
    return std::make_shared<SchemeResponder::Pending>(request);
}

void answer_if_open(SchemeResponder::Pending& pending) {
    Owned<WebKitURISchemeRequest> request;
    {
        std::lock_guard lock(pending.mutex);
        request = std::move(pending.request);
    }
    if (request) finish_scheme_request(request.get(), {404, {}, {}, {}});
}

SchemeResponder::~SchemeResponder() {
    if (pending_) respond({404, {}, {}, {}});
}

SchemeResponder& SchemeResponder::operator=(SchemeResponder&& other) noexcept {
    if (this != &other) {
        if (pending_) respond({404, {}, {}, {}});
        pending_ = std::move(other.pending_);
    }
    return *this;
}

void SchemeResponder::respond(SchemeResponse response) {
    auto pending = std::move(pending_);
    if (!pending) return;
    post_to_main([pending = std::move(pending), response = std::move(response)]() mutable {
        Owned<WebKitURISchemeRequest> request;
        {
            std::lock_guard lock(pending->mutex);
            request = std::move(pending->request);
        }
        if (request) finish_scheme_request(request.get(), std::move(response));
    });
}

}  // namespace hml::shell
