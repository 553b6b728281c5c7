#include <webkit2/webkit2.h>

#include <atomic>

#include "shell/main_thread.hpp"
#include "shell/scheme_response.hpp"
#include "shell/shell.hpp"

namespace hml::shell {

// Holds a reference on the WebKit request; the reference is given back on the main thread.
struct SchemeResponder::Pending {
    explicit Pending(WebKitURISchemeRequest* r) : request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(r))) {}
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
    ~Pending() {
        if (WebKitURISchemeRequest* r = request.exchange(nullptr)) {
            post_to_main([r] { g_object_unref(r); });
        }
    }
    std::atomic<WebKitURISchemeRequest*> request;
};

std::shared_ptr<SchemeResponder::Pending> make_scheme_pending(WebKitURISchemeRequest* request) {
    return std::make_shared<SchemeResponder::Pending>(request);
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
    WebKitURISchemeRequest* request = pending->request.exchange(nullptr);
    if (!request) return;
    run_on_main([request, response = std::move(response)]() mutable {
        finish_scheme_request(request, std::move(response));
        g_object_unref(request);
    });
}

}  // namespace hml::shell
