// The launcher's entry: the renderer switch, the shell's three settings, the context, the event loop.
#include <cstdio>

#include "backend/build_api_client.hpp"
#include "commands/dispatch.hpp"
#include "core/setup.hpp"
#include "core/startup.hpp"
#include "install/download/client.hpp"
#include "page/image_request.hpp"
#include "shell/shell.hpp"
#include "update/leftovers.hpp"

namespace {

// The setup hook: a previous self-update's leftovers go first, then the state with the subsystems' clients.
std::expected<void, std::string> setup_launcher(hml::shell::AppHandle& app, hml::core::Endpoints endpoints) {
    hml::update::clean_update_leftovers();
    return hml::core::setup_with(app, std::move(endpoints), hml::backend::build_api_client(),
                                 hml::install::new_download_client());
}

}  // namespace

#ifdef HML_TEST_ENDPOINTS
// Only the whole-program test build carries this: the outside hosts come from the file that
// HML_TEST_ENDPOINTS_FILE names, and every event sent to the page is appended as one JSON line to the file
// HML_TEST_EVENTS_FILE names. The release program has neither.
#include <cstdlib>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

namespace {

hml::core::Endpoints test_endpoints() {
    hml::core::Endpoints endpoints;
    const char* file = std::getenv("HML_TEST_ENDPOINTS_FILE");
    if (!file) return endpoints;
    nlohmann::json given = nlohmann::json::parse(std::ifstream(file), nullptr, false);
    if (!given.is_object()) return endpoints;
    auto take = [&](const char* key, std::string& into) {
        if (given.contains(key) && given[key].is_string()) into = given[key].get<std::string>();
    };
    take("runtimeApi", endpoints.runtime_api);
    take("versionManifest", endpoints.version_manifest);
    take("assetStore", endpoints.asset_store);
    take("libraryRepository", endpoints.library_repository);
    take("neoforgeRepository", endpoints.neoforge_repository);
    take("googleAuth", endpoints.google_auth);
    take("googleToken", endpoints.google_token);
    return endpoints;
}

void record_events(hml::shell::Builder& builder) {
    const char* file = std::getenv("HML_TEST_EVENTS_FILE");
    if (!file) return;
    auto out = std::make_shared<std::ofstream>(file, std::ios::app);
    builder.watch_events([out](std::string_view event, std::string_view json_text) {
        nlohmann::json payload = nlohmann::json::parse(json_text, nullptr, false);
        *out << nlohmann::json{{"event", event}, {"payload", payload}}.dump() << std::endl;
    });
}

}  // namespace
#endif

int main() {
    hml::core::apply_renderer_switch();

    hml::shell::Builder builder;
    builder.register_uri_scheme_async("hml", hml::page::spawn_image_request);
#ifdef HML_TEST_ENDPOINTS
    builder.setup(
        [endpoints = test_endpoints()](hml::shell::AppHandle& app) { return setup_launcher(app, endpoints); });
    record_events(builder);
#else
    builder.setup([](hml::shell::AppHandle& app) { return setup_launcher(app, hml::core::Endpoints{}); });
#endif
    builder.invoke_handler(hml::commands::dispatch_command);

    auto context = hml::core::build_context_on_thread(hml::generated::web_assets());
    if (!context) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", context.error().c_str());
        return 101;
    }
    if (auto ran = builder.run(std::move(*context)); !ran) {
        std::fprintf(stderr, "failed to start the launcher: %s\n", ran.error().c_str());
        return 101;
    }
    return 0;
}
