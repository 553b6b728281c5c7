#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <utility>

#include "shell/app_files.hpp"
#include "shell/app_impl.hpp"
#include "shell/content_manager.hpp"
#include "shell/main_thread.hpp"
#include "shell/main_window.hpp"
#include "shell/page_call.hpp"
#include "shell/page_reload.hpp"
#include "shell/relaunch.hpp"
#include "shell/scheme_response.hpp"
#include "shell/web_storage.hpp"
#include "shell/window_theme.hpp"

namespace hml::shell {
namespace {

using ImplPtr = std::shared_ptr<AppHandle::Impl>;

struct Run {
    ImplPtr impl;
    SetupHook setup;
    std::optional<std::string> setup_error;
};

struct SchemeBinding {
    std::weak_ptr<AppHandle::Impl> impl;
    std::string name;
};

void serve_app(WebKitURISchemeRequest* request, gpointer data) {
    auto impl = static_cast<SchemeBinding*>(data)->impl.lock();
    if (!impl) return finish_scheme_request(request, {404, {}, {}, {}});
    std::string path = uri_path(webkit_uri_scheme_request_get_uri(request));
    finish_scheme_request(request, serve_app_file(impl->context, path, impl->bridge.csp_source));
}

// Custom schemes: the handler runs on a later turn of the main loop, never inside WebKit's callback.
void serve_custom(WebKitURISchemeRequest* request, gpointer data) {
    auto* binding = static_cast<SchemeBinding*>(data);
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    auto pending = make_scheme_pending(request);
    if (auto impl = binding->impl.lock()) {
        std::erase_if(impl->open_requests, [](const auto& open) { return open.expired(); });
        impl->open_requests.push_back(pending);
    }
    post_to_main([weak = binding->impl, name = binding->name, uri, method = std::string(method ? method : "GET"),
                  pending = std::move(pending)]() mutable {
        SchemeResponder responder(std::move(pending));
        auto impl = weak.lock();
        if (!impl || impl->closed) return;
        auto handler = impl->schemes.find(name);
        if (handler == impl->schemes.end()) return;
        std::string path = uri_path(uri);
        handler->second(
            SchemeRequest{std::move(uri), std::move(path), std::move(method), AppHandle(impl), std::move(responder)});
    });
}

void dispatch(const ImplPtr& impl, PageCall call, std::uint64_t page) {
    Invocation invocation{call.command, std::move(call.args), AppHandle(impl),
                          Responder(make_responder_channel(impl->outbox, page), call.id)};
    bool known = false;
    try {
        known = impl->invoke && impl->invoke(invocation);
    } catch (const std::exception& e) {
        invocation.responder.reject("command " + call.command + " failed: " + e.what());
        return;
    } catch (...) {
        invocation.responder.reject("command " + call.command + " failed");
        return;
    }
    if (!known) invocation.responder.reject("command " + call.command + " not found");
}

// Commands count only from the app origin's own document, and only with the bridge's secret.
void on_page_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* impl = static_cast<AppHandle::Impl*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (impl->closed || !impl->view || !jsc_value_is_string(value)) return;
    const char* uri = webkit_web_view_get_uri(impl->view);
    const std::string origin = app_origin() + "/";
    if (!uri || std::string_view(uri).substr(0, origin.size()) != origin) return;
    const OwnedText text(jsc_value_to_string(value));
    std::optional<PageCall> call = read_page_call(text ? text.get() : "", impl->bridge.secret);
    if (!call) return;
    // The call belongs to the page shown now, even if that page is gone by the time it is dispatched.
    post_to_main([weak = std::weak_ptr<AppHandle::Impl>(impl->shared_from_this()), call = std::move(*call),
                  page = impl->outbox->page()]() mutable {
        auto impl = weak.lock();
        if (impl && !impl->closed) dispatch(impl, std::move(call), page);
    });
}

void on_window_destroyed(GtkWidget*, gpointer data) {
    auto* impl = static_cast<AppHandle::Impl*>(data);
    impl->outbox->attach(nullptr);
    (void)impl->window.release();  // GTK is destroying it already
    impl->view = nullptr;
    // The window was the application: closing it ends the run.
    g_main_loop_quit(impl->loop.get());
}

void register_scheme(AppHandle::Impl& impl, const std::string& name, WebKitURISchemeRequestCallback callback) {
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl.web_context.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
    auto* binding = new SchemeBinding{impl.shared_from_this(), name};
    webkit_web_context_register_uri_scheme(impl.web_context.get(), name.c_str(), callback, binding,
                                           [](gpointer p) { delete static_cast<SchemeBinding*>(p); });
}

gboolean on_start(gpointer data) {
    auto* run = static_cast<Run*>(data);
    AppHandle::Impl& impl = *run->impl;

    impl.web_context.reset(webkit_web_context_new_with_website_data_manager(make_website_data_manager().get()));
    register_scheme(impl, std::string(app_scheme), serve_app);
    for (const auto& [name, handler] : impl.schemes) register_scheme(impl, name, serve_custom);
    impl.content = make_content_manager(impl.bridge);
    g_signal_connect(impl.content.get(), (std::string("script-message-received::") + bridge_channel).c_str(),
                     G_CALLBACK(on_page_message), &impl);
    impl.view = create_web_view(impl.web_context.get(), impl.content.get(), impl.context.window);
    reload_page_when_its_process_ends(impl);
    impl.window = create_main_window(impl.view, impl.context);
    g_signal_connect(impl.window.get(), "destroy", G_CALLBACK(on_window_destroyed), &impl);
    gtk_widget_show_all(impl.window.get());

    AppHandle handle(run->impl);
    std::expected<void, std::string> done;
    try {
        done = run->setup ? run->setup(handle) : std::expected<void, std::string>{};
    } catch (const std::exception& e) {
        done = std::unexpected(std::string(e.what()));
    } catch (...) {
        done = std::unexpected(std::string("unknown failure"));
    }
    if (!done) {
        run->setup_error = done.error();
        g_main_loop_quit(impl.loop.get());
        return G_SOURCE_REMOVE;
    }
    impl.outbox->attach(impl.view);
    webkit_web_view_load_uri(impl.view, (app_origin() + impl.context.window.url_path).c_str());
    return G_SOURCE_REMOVE;
}

void tear_down(AppHandle::Impl& impl) {
    impl.closed = true;
    impl.outbox->close();
    // No request outlives the view unanswered, and none is left for another thread to give back.
    for (const auto& open : std::exchange(impl.open_requests, {})) {
        if (auto pending = open.lock()) answer_if_open(*pending);
    }
    if (impl.content) g_signal_handlers_disconnect_by_data(impl.content.get(), &impl);
    if (impl.view) g_signal_handlers_disconnect_by_data(impl.view, &impl);
    if (impl.window) g_signal_handlers_disconnect_by_data(impl.window.get(), &impl);
    impl.window.reset();
    impl.view = nullptr;
    impl.content.reset();
    impl.web_context.reset();
    impl.loop.reset();
}

std::expected<int, std::string> run_app(const std::vector<std::pair<std::string, SchemeHandler>>& schemes,
                                        const SetupHook& setup, const InvokeHandler& invoke, const EventWatcher& watch,
                                        Context context, ImplPtr* keep_running) {
    for (const auto& [name, handler] : schemes) {
        if (name == app_scheme || name.empty()) return std::unexpected("the scheme name \"" + name + "\" is reserved");
    }
    // The window's name for the desktop (Wayland's app id, X11's WM class) is the desktop entry's, whatever the
    // program file is called.
    if (!context.identifier.empty()) g_set_prgname(context.identifier.c_str());
    open_main_queue();
    if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("cannot open the display");
    // After GTK's start, which sets the class from the program name with its first letter made capital.
    if (!context.identifier.empty()) gdk_set_program_class(context.identifier.c_str());
    // Asked for before the window is built, so the preference is usually there by its first frame; never waited for.
    std::optional<WindowTheme> theme(std::in_place);

    Run run;
    run.impl = std::make_shared<AppHandle::Impl>(std::move(context), make_bridge_script());
    run.impl->invoke = invoke;
    if (watch) run.impl->outbox->watch(watch);
    for (const auto& [name, handler] : schemes) run.impl->schemes[name] = handler;
    run.setup = setup;
    // A plain main loop rather than a GtkApplication: every start is a process of its own with its own window, so
    // nothing is taken from registering on the session bus, and that registration waits on the desktop's portal
    // (GTK's synchronous proxy for its inhibit interface) before the window may open.
    run.impl->loop.reset(g_main_loop_new(nullptr, FALSE));
    g_idle_add(on_start, &run);
    g_main_loop_run(run.impl->loop.get());
    theme.reset();

    AppHandle::Impl& impl = *run.impl;
    tear_down(impl);
    if (keep_running) {
        // The process ends right after this; its workers must not be joined on the way out.
        *keep_running = run.impl;
    } else {
        impl.runtime->shutdown();
    }
    end_main_queue();
    if (run.setup_error) {
        std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n",
                     run.setup_error->c_str());
        return 101;
    }
    return impl.exit_requested ? impl.exit_code.load() : 0;
}

}  // namespace

Builder::Builder()
    : setup_([](AppHandle&) -> std::expected<void, std::string> { return {}; }),
      invoke_([](Invocation&) { return false; }) {}

Builder& Builder::register_uri_scheme_async(std::string name, SchemeHandler handler) {
    schemes_.emplace_back(std::move(name), std::move(handler));
    return *this;
}

Builder& Builder::setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
    invoke_ = std::move(handler);
    return *this;
}

Builder& Builder::watch_events(EventWatcher watcher) {
    watch_ = std::move(watcher);
    return *this;
}

std::expected<int, std::string> Builder::run_returning(Context context) {
    return run_app(schemes_, setup_, invoke_, watch_, std::move(context), nullptr);
}

std::expected<void, std::string> Builder::run(Context context) {
    // Holds the application, its workers still busy, until the process ends below.
    ImplPtr running;
    auto code = run_app(schemes_, setup_, invoke_, watch_, std::move(context), &running);
    if (!code) return std::unexpected(code.error());
    // Worker threads may still be busy; they end with the process.
    std::fflush(nullptr);
    std::_Exit(*code);
}

}  // namespace hml::shell
