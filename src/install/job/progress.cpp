/*
 * Turns progress reports and game events into JSON and carries reports from the install stages to
 * an event sink.
 */
#include "install/job/progress.hpp"

#include <utility>

namespace hml::install {

nlohmann::ordered_json to_json(const Progress& progress) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["stage"] = progress.stage;
    object["done"] = progress.done;
    object["total"] = progress.total;
    object["detail"] = progress.detail;
    return object;
}

nlohmann::ordered_json to_json(const GameEvent& event) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["running"] = event.running;
    // The key is written even without a code, as null, so the payload keeps its shape.
    object["code"] = event.code ? nlohmann::ordered_json(*event.code) : nlohmann::ordered_json(nullptr);
    object["stopped"] = event.stopped;
    return object;
}

// An empty function is stored as a null pointer, so calling the object drops the report instead of
// throwing bad_function_call.
ProgressFn::ProgressFn(std::function<void(Progress)> fn)
    : fn_(fn ? std::make_shared<const std::function<void(Progress)>>(std::move(fn)) : nullptr) {}

void ProgressFn::operator()(Progress progress) const {
    if (fn_) (*fn_)(std::move(progress));
}

ProgressFn progress_to_events(EventSink sink) {
    // The closure owns the sink, which therefore lives as long as the last copy of the returned
    // ProgressFn.
    return ProgressFn([sink = std::move(sink)](Progress progress) { sink("progress", to_json(progress)); });
}

}  // namespace hml::install
