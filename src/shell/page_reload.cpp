#include "shell/page_reload.hpp"

#include <webkit2/webkit2.h>

#include "shell/main_thread.hpp"

namespace hml::shell {
namespace {

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* impl = static_cast<AppHandle::Impl*>(data);
    if (impl->closed) return;
    // The next page numbers its calls from the start again: answers for this page's calls must not reach it.
    impl->outbox->next_page();
    // Whoever ended the process on purpose decides what comes next.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    auto wait = impl->reload_backoff.next(ReloadBackoff::Clock::now());
    post_to_main_after(wait, [weak = impl->weak_from_this()] {
        auto impl = weak.lock();
        if (!impl || impl->closed || !impl->view) return;
        webkit_web_view_load_uri(impl->view, (app_origin() + impl->context.window.url_path).c_str());
    });
}

}  // namespace

void reload_page_when_its_process_ends(AppHandle::Impl& impl) {
    g_signal_connect(impl.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &impl);
}

}  // namespace hml::shell
