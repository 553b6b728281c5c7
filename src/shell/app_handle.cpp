/*
 * Implements the handle through which other code reaches the running application. Window work and
 * quitting are posted to the main thread, since the toolkit objects belong to it, while events go
 * to the outbox and shared state sits behind a mutex. The window, event and exit calls do nothing
 * on an empty handle.
 */
#include <gtk/gtk.h>

#include <cstdio>

#include "shell/app_impl.hpp"
#include "shell/main_thread.hpp"
#include "shell/relaunch.hpp"

namespace hml::shell {
namespace {

using ImplPtr = std::shared_ptr<AppHandle::Impl>;

void with_window(const ImplPtr& impl, void (*action)(GtkWindow*)) {
    // The task holds the Impl alive until it runs. Whether the window still exists is tested
    // inside it, because the window may close between posting and running.
    post_to_main([impl, action] {
        if (!impl->closed && impl->window) action(GTK_WINDOW(impl->window.get()));
    });
}

}  // namespace

void AppHandle::emit(std::string_view event, nlohmann::ordered_json payload) const {
    if (!impl_) return;
    impl_->outbox->push_event(std::string(event),
                              payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

void AppHandle::show_window() const {
    if (impl_) with_window(impl_, [](GtkWindow* w) { gtk_widget_show(GTK_WIDGET(w)); });
}

void AppHandle::hide_window() const {
    if (impl_) with_window(impl_, [](GtkWindow* w) { gtk_widget_hide(GTK_WIDGET(w)); });
}

void AppHandle::focus_window() const {
    if (impl_) with_window(impl_, [](GtkWindow* w) { gtk_window_present(w); });
}

void AppHandle::exit(int code) const {
    if (!impl_) return;
    // Both values are stored before the quit is posted, so they are in place once the loop ends.
    impl_->exit_code = code;
    impl_->exit_requested = true;
    post_to_main([impl = impl_] {
        if (!impl->closed && impl->loop) g_main_loop_quit(impl->loop.get());
    });
}

void AppHandle::restart() const {
    if (!impl_) return;
    // The new copy is started first, and exit follows only when that succeeded.
    if (auto started = relaunch(); !started) {
        // The old copy keeps running rather than leaving the player with no launcher at all.
        std::fprintf(stderr, "failed to restart the launcher: %s\n", started.error().c_str());
        return;
    }
    exit(0);
}

// This method and those below use `impl_` without a test, so they need a non-empty handle.
asio::thread_pool& AppHandle::blocking() const { return impl_->runtime->blocking(); }

void AppHandle::spawn(std::move_only_function<void()> task) const { impl_->runtime->spawn(std::move(task)); }

void AppHandle::put_state(std::type_index type, std::shared_ptr<void> value) const {
    std::lock_guard lock(impl_->state_mutex);
    // A replaced value may be destroyed while the mutex is held, so its destructor must not call
    // back into put_state or get_state.
    impl_->state[type] = std::move(value);
}

std::shared_ptr<void> AppHandle::get_state(std::type_index type) const {
    std::lock_guard lock(impl_->state_mutex);
    auto it = impl_->state.find(type);
    return it == impl_->state.end() ? nullptr : it->second;
}

const Context& AppHandle::context() const { return impl_->context; }

}  // namespace hml::shell
