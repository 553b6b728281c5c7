// The window "main" and its web view, made from the context's window settings.
#pragma once

#include <string>

#include "shell/shell.hpp"
#include "shell/toolkit_owners.hpp"

namespace hml::shell {

// A web view that stays on the app origin: navigation elsewhere and new windows are refused, and its zoom
// stays at 100 %. Floating reference, as GTK widgets come.
WebKitWebView* create_web_view(WebKitWebContext* context, WebKitUserContentManager* content,
                               const WindowConfig& config);

// The application window holding `view`: title, size, minimum size, centred, background, icon.
OwnedWindow create_main_window(WebKitWebView* view, const Context& context);

// True for URIs of the app origin (and the empty documents a frame starts with).
bool is_app_uri(const char* uri);

}  // namespace hml::shell
