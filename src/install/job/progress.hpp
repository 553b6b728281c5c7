// The two page events of long work and of the game: their records, their JSON forms, and the one progress
// callback every install stage, the download engine and the self-update report through.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace hml::shell {
class AppHandle;
}

namespace hml::install {

// Payload of the page event "progress".
struct Progress {
    std::string stage;
    std::uint64_t done = 0;
    std::uint64_t total = 0;  // 0: indeterminate
    std::string detail;       // "" when there is nothing to say

    bool operator==(const Progress&) const = default;
};

// Payload of the page event "game".
struct GameEvent {
    bool running = false;
    std::optional<std::int32_t> code;  // exit status of a normal exit; none while running, on a signal or a stop
    bool stopped = false;

    bool operator==(const GameEvent&) const = default;
};

nlohmann::ordered_json to_json(const Progress& progress);  // {"stage","done","total","detail"}
nlohmann::ordered_json to_json(const GameEvent& event);    // {"running","code","stopped"}, code null when absent

// Shared, reference-counted callable taking one Progress; copies share it. The wrapped function must be safe to
// call from several threads at once. A default-made one drops every report.
class ProgressFn {
  public:
    ProgressFn() = default;
    explicit ProgressFn(std::function<void(Progress)> fn);

    void operator()(Progress progress) const;

  private:
    std::shared_ptr<const std::function<void(Progress)>> fn_;
};

// Where events go: an event name and its payload, callable from any thread, in call order.
using EventSink = std::function<void(std::string_view event, const nlohmann::ordered_json& payload)>;

// Each report becomes one "progress" event handed to `sink` at once, on the caller's thread.
ProgressFn progress_to_events(EventSink sink);
// The shell's emission: events reach the page through its one main-thread queue, in the order emitted.
EventSink page_events(const shell::AppHandle& app);
ProgressFn progress_to_page(const shell::AppHandle& app);
void emit_game_event(const shell::AppHandle& app, const GameEvent& event);

}  // namespace hml::install
