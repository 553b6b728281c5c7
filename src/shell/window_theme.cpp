#include "shell/window_theme.hpp"

#include <gtk/gtk.h>

#include <mutex>
#include <optional>
#include <utility>

#include "shell/desktop_theme.hpp"
#include "shell/main_thread.hpp"

namespace hml::shell {

struct WindowTheme::Applied {
    // GTK's own choice (the theme's settings) before the desktop's preference was applied: what "no preference"
    // goes back to.
    gboolean own_prefer_dark = FALSE;

    // The latest value the portal told of, and whether an application of it is queued: a flood of changes queues
    // one at a time, and that one applies whatever is latest when it runs.
    std::mutex mutex;
    std::optional<ColorScheme> latest;
    bool queued = false;
};

namespace {

constexpr const char* prefer_dark_setting = "gtk-application-prefer-dark-theme";

void apply(WindowTheme::Applied& applied) {
    std::optional<ColorScheme> latest;
    {
        std::lock_guard lock(applied.mutex);
        applied.queued = false;
        latest = std::exchange(applied.latest, std::nullopt);
    }
    if (!latest) return;
    const ColorScheme scheme = *latest;
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return;
    gboolean dark = applied.own_prefer_dark;
    if (scheme == ColorScheme::prefer_dark) dark = TRUE;
    if (scheme == ColorScheme::prefer_light) dark = FALSE;
    gboolean now = FALSE;
    g_object_get(settings, prefer_dark_setting, &now, nullptr);
    if (now != dark) g_object_set(settings, prefer_dark_setting, dark, nullptr);
}

}  // namespace

WindowTheme::WindowTheme() : applied_(std::make_shared<Applied>()) {
    if (GtkSettings* settings = gtk_settings_get_default()) {
        g_object_get(settings, prefer_dark_setting, &applied_->own_prefer_dark, nullptr);
    }
    watch_ = std::make_unique<ColorSchemeWatch>([weak = std::weak_ptr<Applied>(applied_)](ColorScheme scheme) {
        auto applied = weak.lock();
        if (!applied) return;
        {
            std::lock_guard lock(applied->mutex);
            applied->latest = scheme;
            if (std::exchange(applied->queued, true)) return;
        }
        // GTK only on its own thread; a value that arrives after the window is gone is dropped.
        post_to_main([weak] {
            if (auto applied = weak.lock()) apply(*applied);
        });
    });
}

WindowTheme::~WindowTheme() {
    watch_.reset();
    applied_.reset();
}

}  // namespace hml::shell
