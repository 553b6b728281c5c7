#include "shell/main_thread.hpp"

#include <glib.h>

#include <memory>

namespace hml::shell {
namespace {

using Fn = std::move_only_function<void()>;

gboolean call_once(gpointer data) {
    (*static_cast<Fn*>(data))();
    return G_SOURCE_REMOVE;
}

void destroy(gpointer data) { delete static_cast<Fn*>(data); }

}  // namespace

void run_on_main(Fn fn) {
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, call_once, new Fn(std::move(fn)), destroy);
}

void post_to_main(Fn fn) { g_idle_add_full(G_PRIORITY_DEFAULT, call_once, new Fn(std::move(fn)), destroy); }

void post_to_main_after(std::chrono::milliseconds delay, Fn fn) {
    if (delay <= std::chrono::milliseconds::zero()) return post_to_main(std::move(fn));
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), call_once, new Fn(std::move(fn)),
                       destroy);
}

}  // namespace hml::shell
