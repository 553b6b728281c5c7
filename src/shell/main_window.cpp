/*
 * Builds the web view with its settings and signal handlers, then a window around it with title,
 * size, colour and icon. The handlers hold no state of their own and get no user data; the
 * navigation handler asks is_app_uri, which judges the URI text alone. The view comes first, since
 * create_main_window takes it and adds it to the window as the last step. The window is returned
 * without being shown here.
 */
#include "shell/main_window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string_view>

#include "shell/text_scale.hpp"
#include "shell/window_css.hpp"

namespace hml::shell {
namespace {

// TRUE tells WebKit the decision has been made here; FALSE leaves it to WebKit's default handling.
// A branch that calls use or ignore must therefore return TRUE.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            auto* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            WebKitURIRequest* request = webkit_navigation_action_get_request(action);
            if (is_app_uri(webkit_uri_request_get_uri(request))) {
                webkit_policy_decision_use(decision);
            } else {
                webkit_policy_decision_ignore(decision);
            }
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            webkit_policy_decision_ignore(decision);
            return TRUE;
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            // Nothing is downloaded: a response the view cannot show is dropped.
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            return FALSE;
        }
        default:
            return FALSE;
    }
}

// A null result means no view is made for the request, so the page gets no second window by this
// way either.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// Zoom shortcuts are off: whatever asks for another zoom level, the page stays at 100 %.
void on_zoom_changed(GObject* view, GParamSpec*, gpointer) {
    // Setting the level notifies again and re-enters this handler; the comparison ends that second
    // call, and without it the two would call each other endlessly.
    if (webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(view)) != 1.0) {
        webkit_web_view_set_zoom_level(WEBKIT_WEB_VIEW(view), 1.0);
    }
}

// GDK wants channels from 0 to 1, so 255 becomes 1.0 and 51 becomes 0.2. Dividing by a double
// avoids integer division, which would turn everything below 255 into 0.
GdkRGBA rgba_of(const std::uint8_t (&c)[4]) { return {c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, c[3] / 255.0}; }

}  // namespace

bool is_app_uri(const char* uri) {
    if (!uri) return false;
    std::string_view u(uri);
    static const std::string origin = app_origin();
    if (u == "about:blank" || u == "about:srcdoc") return true;
    return u.starts_with(origin) && (u.size() == origin.size() || u[origin.size()] == '/');
}

WebKitWebView* create_web_view(WebKitWebContext* context, WebKitUserContentManager* content,
                               const WindowConfig& config) {
    const Owned<WebKitSettings> settings(webkit_settings_new());
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings.get(), FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings.get(), FALSE);
    // The context and the content manager can be given only at construction, so they are passed
    // here and not set afterwards. The view takes its own reference to the settings, and the local
    // one ends with this function.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              content, "settings", settings.get(), nullptr));
    GdkRGBA background = rgba_of(config.background);
    webkit_web_view_set_background_color(view, &background);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
    // The pin to 100 % applies only while zoom_hotkeys is false; with it true the level is free to
    // change.
    if (!config.zoom_hotkeys) {
        g_signal_connect(view, "notify::zoom-level", G_CALLBACK(on_zoom_changed), nullptr);
    }
    return view;
}

OwnedWindow create_main_window(WebKitWebView* view, const Context& context) {
    const WindowConfig& config = context.window;
    OwnedWindow window(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    GtkWindow* win = GTK_WINDOW(window.get());
    gtk_window_set_title(win, config.title.c_str());
    size_for_page_zoom(window.get(), config);
    gtk_window_set_position(win, GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(win, config.resizable);
    gtk_window_set_decorated(win, config.decorations);

    // The window's own background shows until the page has painted.
    const Owned<GtkCssProvider> provider(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), window_background_css(config.background).c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window.get()), GTK_STYLE_PROVIDER(provider.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    const auto pixels = context.icon_rgba;
    // The byte count must match exactly: a 32 by 32 icon needs 4096 bytes. The width is widened
    // before multiplying, so the product is not computed in int. On a mismatch the window just has
    // no icon set.
    if (context.icon_width > 0 && context.icon_height > 0 &&
        pixels.size() == static_cast<std::size_t>(context.icon_width) * context.icon_height * 4) {
        // The pixbuf points into the context's bytes without copying them, and no release function
        // is given, so those bytes must outlive each user of the icon.
        const Owned<GdkPixbuf> icon(gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                             context.icon_width, context.icon_height,
                                                             context.icon_width * 4, nullptr, nullptr));
        gtk_window_set_icon(win, icon.get());
    }
    // Adding the view sinks its floating reference, so the container holds it from here on.
    gtk_container_add(GTK_CONTAINER(window.get()), GTK_WIDGET(view));
    return window;
}

}  // namespace hml::shell
