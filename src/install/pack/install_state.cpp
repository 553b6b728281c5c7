/*
 * Converts the sync record to JSON text and back, and reads or replaces it in an instance
 * directory. Reading never reports a failure, so a lost record looks like a first sync; writing
 * hands failures back to the caller.
 */
#include "install/pack/install_state.hpp"

#include "support/atomic_file.hpp"
#include "support/durable.hpp"
#include "support/read_file.hpp"

namespace hml::install {

State install_state_from_text(std::string_view text) {
    auto state = support::read_json_text<State>(text);
    return state ? std::move(*state) : State{};
}

State read_install_state(const std::filesystem::path& dir) {
    auto text = support::read_whole_file(dir / install_state_name);
    return text ? install_state_from_text(*text) : State{};
}

core::Result<std::string> install_state_text(const State& state) {
    try {
        // dump throws when a string holds invalid UTF-8; the catch turns that into an error value.
        return support::write_json(state).dump(2);
    } catch (const nlohmann::json::exception& failure) {
        return std::unexpected(core::error_from_json(support::JsonError{failure.what()}));
    }
}

core::Result<void> write_install_state(const std::filesystem::path& dir, const State& state) {
    auto text = install_state_text(state);
    if (!text) return std::unexpected(std::move(text.error()));
    support::trace_disk(support::DiskStep::mark, dir / install_state_name);
    return support::write_file_atomic(dir / install_state_name, *text);
}

}  // namespace hml::install
