/*
 * Fills the context the shell starts with from compile-time constants, the window icon and the
 * caller's page table. It is plain assembly: nothing is read from disk or from the settings, so
 * the window looks the same before any user data is loaded.
 */
#include "core/app_config.hpp"

#include "core/page_colours.hpp"
#include "shell/window_icon.hpp"

namespace hml::core {

// The policy is joined from adjacent string literals, where a lost space would merge two sources
// unnoticed. An edit that changes the length must change this number too.
static_assert(content_security_policy.size() == 162);

shell::Context build_context(const shell::Assets& assets) {
    shell::Context context;
    context.product_name = product_name;
    context.identifier = HML_APP_IDENTIFIER;
    context.package = {std::string(product_name), std::string(app_version), "", std::string(package_description),
                       std::string(package_name)};

    shell::WindowConfig& window = context.window;
    window.label = "main";
    window.title = window_title;
    window.url_path = "/index.html";
    window.width = 1060;
    window.height = 680;
    window.min_width = 860;
    window.min_height = 580;
    const auto surface = colour_bytes(surface_colour);
    window.background[0] = surface[0];
    window.background[1] = surface[1];
    window.background[2] = surface[2];
    // Fully opaque; the three bytes before it come from the surface colour, 25, 17 and 19 for
    // "#191113".
    window.background[3] = 255;
    window.resizable = true;
    window.decorations = true;
    window.zoom_hotkeys = false;
    window.drag_drop_native = false;

    context.csp = content_security_policy;
    // Only the address is kept, so the caller's table must outlive the context.
    context.assets = &assets;
    context.icon_rgba = shell::window_icon_rgba();
    context.icon_width = shell::window_icon_size;
    context.icon_height = shell::window_icon_size;
    return context;
}

}  // namespace hml::core
