// Reports and game events to the page, through the shell's one main-thread queue.
#include "install/job/progress.hpp"
#include "shell/shell.hpp"

namespace hml::install {

EventSink page_events(const shell::AppHandle& app) {
    return [app](std::string_view event, const nlohmann::ordered_json& payload) {
        // The shell's emission queues the payload under its own lock, so concurrent reports keep their order.
        app.emit(event, payload);
    };
}

ProgressFn progress_to_page(const shell::AppHandle& app) { return progress_to_events(page_events(app)); }

void emit_game_event(const shell::AppHandle& app, const GameEvent& event) { page_events(app)("game", to_json(event)); }

}  // namespace hml::install
