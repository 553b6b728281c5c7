// The launcher's entry: the renderer switch, the shell's three settings, the context, the event loop.
#include <cstdio>

#include "core/dispatch.hpp"
#include "core/setup.hpp"
#include "core/startup.hpp"
#include "page/image_request.hpp"
#include "shell/shell.hpp"

int main() {
    hml::core::apply_renderer_switch();

    hml::shell::Builder builder;
    builder.register_uri_scheme_async("hml", hml::page::spawn_image_request);
    builder.setup(hml::core::setup);
    builder.invoke_handler(hml::core::dispatch_command);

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
