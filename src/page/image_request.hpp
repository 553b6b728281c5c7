// The hml scheme's handler: each request is served on a short-lived thread of its own.
#pragma once

#include <string_view>

#include "core/app_state.hpp"
#include "shell/shell.hpp"

namespace hml::page {

// Registered with the shell for "hml"; called on the main thread, returns at once.
void spawn_image_request(shell::SchemeRequest request);

// The body of that thread: answers the request exactly once.
void serve_image_request(shell::SchemeRequest request);

// The answer for a request path, with the pictures of the selected pack.
shell::SchemeResponse image_protocol(core::AppState& state, std::string_view path);

}  // namespace hml::page
