// The bridge reaches documents of the app origin only: a page of another origin in a view with the same
// user content sees no window.hmShell.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "shell/bridge_script.hpp"
#include "shell/content_manager.hpp"

namespace hml::shell {
namespace {

// Loads one small page under several base URIs in a single web view, whose content manager carries
// the bridge script, and asks each time what type window.hmShell has. The web view answers through
// callbacks, so the helper runs a main loop twice per page: once until the load finishes, once
// until the script's value is back. A Probe on the helper's stack carries the loop and the outcome
// between the callbacks and the caller.
struct Probe {
    GMainLoop* loop = nullptr;
    std::string answer;
    bool loaded = false;
};

gboolean give_up(gpointer data) {
    g_main_loop_quit(static_cast<Probe*>(data)->loop);
    return G_SOURCE_REMOVE;
}

// Loads `html` as if it came from `base_uri` and returns what `script` evaluates to there.
std::string evaluate_on(WebKitWebView* view, const char* base_uri, const char* script) {
    Probe probe;
    probe.loop = g_main_loop_new(nullptr, FALSE);
    gulong handler =
        g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                             auto* p = static_cast<Probe*>(data);
                             if (event == WEBKIT_LOAD_FINISHED) {
                                 p->loaded = true;
                                 g_main_loop_quit(p->loop);
                             }
                         }),
                         &probe);
    // One timer spans both runs of the loop, so the load and the script share the 60 seconds.
    guint timer = g_timeout_add_seconds(60, give_up, &probe);
    webkit_web_view_load_html(view, "<!doctype html><html><body><p>other origin</p></body></html>", base_uri);
    g_main_loop_run(probe.loop);
    // The view outlives this call while the probe does not, so the handler must go before a later
    // load would write through its pointer.
    g_signal_handler_disconnect(view, handler);
    if (!probe.loaded) {
        g_source_remove(timer);
        g_main_loop_unref(probe.loop);
        return "(not loaded)";
    }
    webkit_web_view_evaluate_javascript(
        view, script, -1, nullptr, nullptr, nullptr,
        [](GObject* object, GAsyncResult* result, gpointer data) {
            auto* p = static_cast<Probe*>(data);
            // Null when the script threw; the answer then stays empty and matches neither
            // "undefined" nor "object".
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, nullptr);
            if (value) {
                char* text = jsc_value_to_string(value);
                p->answer = text;
                g_free(text);
                g_object_unref(value);
            }
            g_main_loop_quit(p->loop);
        },
        &probe);
    g_main_loop_run(probe.loop);
    g_source_remove(timer);
    g_main_loop_unref(probe.loop);
    return probe.answer;
}

TEST(BridgeOrigin, OnlyTheAppOriginGetsTheBridge) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "run under xvfb-run";
    const BridgeScript bridge = make_bridge_script();
    const auto content = make_content_manager(bridge);
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    // Both properties can be set only at construction, hence g_object_new with the context and the
    // manager together.
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content.get(), nullptr));
    GtkWidget* window = gtk_offscreen_window_new();
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);

    const char* probe = "typeof window.hmShell";
    EXPECT_EQ(evaluate_on(view, "http://127.0.0.1:8123/index.html", probe), "undefined");
    EXPECT_EQ(evaluate_on(view, "http://localhost/index.html", probe), "undefined");
    // Same scheme, and a host that starts with the app's own: comparing only the beginning of the
    // origin would let it in.
    EXPECT_EQ(evaluate_on(view, "hmapp://localhost.evil/index.html", probe), "undefined");
    // The same content on the app origin does get it, so the checks above are not vacuous.
    EXPECT_EQ(evaluate_on(view, "hmapp://localhost/index.html", probe), "object");

    gtk_widget_destroy(window);
    g_object_unref(context);
}

}  // namespace
}  // namespace hml::shell
