#include "page/image_request.hpp"

#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "page/image_scheme.hpp"

namespace hml::page {

shell::SchemeResponse image_protocol(core::AppState& state, std::string_view path) {
    return image_response(core::current_instance_dir(state), path);
}

void serve_image_request(shell::SchemeRequest request) {
    shell::SchemeResponse response = not_found_response();
    try {
        if (auto state = request.app.state<core::AppState>()) response = image_protocol(*state, request.path);
    } catch (const std::exception&) {
        // allocation failure on a huge picture and the like: the page gets a 404
    }
    request.responder.respond(std::move(response));
}

void spawn_image_request(shell::SchemeRequest request) {
    auto shared = std::make_shared<shell::SchemeRequest>(std::move(request));
    try {
        std::thread([shared] { serve_image_request(std::move(*shared)); }).detach();
    } catch (const std::system_error&) {
        shared->responder.respond(not_found_response());  // no thread to be had: answer at once
    }
}

}  // namespace hml::page
