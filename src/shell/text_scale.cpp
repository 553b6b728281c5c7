/*
 * Scales a window's sizes by the zoom WebKit gives the page, taken from the screen's font
 * resolution. The configured minimum stays attached to the window unscaled, and each resolution
 * change computes the hints from it again, so rounding never builds up. The opening size is set
 * once and not revisited.
 */
#include "shell/text_scale.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

namespace hml::shell {
namespace {

struct MinSize {
    int width = 0, height = 0;
};

void set_min_size(GtkWindow* window, const MinSize& size, double zoom) {
    // With one side set, the other goes in as 0, which asks for nothing.
    if (size.width <= 0 && size.height <= 0) return;
    GdkGeometry geometry{};
    geometry.min_width = zoomed_length(size.width, zoom);
    geometry.min_height = zoomed_length(size.height, zoom);
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
}

// WebKit takes the screen's resolution, which GDK derives from the desktop's font DPI and GDK_DPI_SCALE.
double current_zoom(GtkWidget* window) {
    return page_zoom_for_dpi(gdk_screen_get_resolution(gtk_widget_get_screen(window)));
}

void on_resolution_changed(GdkScreen*, GParamSpec*, gpointer window) {
    auto* size = static_cast<MinSize*>(g_object_get_data(G_OBJECT(window), "hml-min-size"));
    if (size) set_min_size(GTK_WINDOW(window), *size, current_zoom(GTK_WIDGET(window)));
}

}  // namespace

// GDK reports -1 when no resolution is set, which ends as 1.0; 120 dpi gives 1.25.
double page_zoom_for_dpi(double dpi) { return std::isfinite(dpi) ? std::max(1.0, dpi / 96.0) : 1.0; }

// 801 at 1.25 is 1001.25, so 1002.
int zoomed_length(int length, double zoom) { return static_cast<int>(std::ceil(length * zoom)); }

void size_for_page_zoom(GtkWidget* window, const WindowConfig& config) {
    const double zoom = current_zoom(window);
    gtk_window_set_default_size(GTK_WINDOW(window), zoomed_length(config.width, zoom),
                                zoomed_length(config.height, zoom));
    auto* size = new MinSize{config.min_width, config.min_height};
    // The window owns the copy and frees it when finalized.
    g_object_set_data_full(G_OBJECT(window), "hml-min-size", size, [](gpointer p) { delete static_cast<MinSize*>(p); });
    set_min_size(GTK_WINDOW(window), *size, zoom);
    // Tied to the window's life, because the screen outlives it.
    g_signal_connect_object(gtk_widget_get_screen(window), "notify::resolution", G_CALLBACK(on_resolution_changed),
                            window, GConnectFlags{});
}

}  // namespace hml::shell
