// The running application behind every AppHandle (internal to the shell).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "shell/bridge_script.hpp"
#include "shell/outbox.hpp"
#include "shell/reload_backoff.hpp"
#include "shell/shell.hpp"
#include "shell/toolkit_owners.hpp"
#include "shell/toolkit_types.hpp"
#include "support/runtime.hpp"

namespace hml::shell {

// Where the answers to the calls of one page go; `page` is the outbox's page() when the call arrived.
std::shared_ptr<Responder::Channel> make_responder_channel(const std::shared_ptr<Outbox>& outbox, std::uint64_t page);
std::shared_ptr<SchemeResponder::Pending> make_scheme_pending(WebKitURISchemeRequest* request);
// Main thread: answers the request with a 404 unless a responder has taken it already.
void answer_if_open(SchemeResponder::Pending& pending);

struct AppHandle::Impl : std::enable_shared_from_this<AppHandle::Impl> {
    Impl(Context ctx, BridgeScript bridge_script)
        : context(std::move(ctx)),
          bridge(std::move(bridge_script)),
          outbox(std::make_shared<Outbox>(bridge.deliver_name)),
          runtime(std::make_unique<support::Runtime>()) {}

    const Context context;
    const BridgeScript bridge;
    const std::shared_ptr<Outbox> outbox;
    std::unique_ptr<support::Runtime> runtime;

    InvokeHandler invoke;
    std::unordered_map<std::string, SchemeHandler> schemes;

    std::mutex state_mutex;
    std::unordered_map<std::type_index, std::shared_ptr<void>> state;

    std::atomic<bool> closed{false};
    std::atomic<int> exit_code{0};
    std::atomic<bool> exit_requested{false};

    // Main thread only.
    OwnedLoop loop;  // ends when the window is gone or exit() is asked for
    OwnedWindow window;
    WebKitWebView* view = nullptr;  // the window's child, held by it
    Owned<WebKitWebContext> web_context;
    Owned<WebKitUserContentManager> content;
    // The custom schemes' requests handed out: whatever is still unanswered at the end is answered here.
    std::vector<std::weak_ptr<SchemeResponder::Pending>> open_requests;
    ReloadBackoff reload_backoff;
};

}  // namespace hml::shell
