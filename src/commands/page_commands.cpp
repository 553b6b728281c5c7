/*
 * Gathers settings, memory, folders and the `busy` flag from the shared state and passes them to
 * the page services as plain values.
 */
#include "commands/page_commands.hpp"

#include "page/desktop_opener.hpp"
#include "page/folders.hpp"
#include "page/gallery.hpp"
#include "page/memory.hpp"
#include "page/startup_info.hpp"

namespace hml::commands {

nlohmann::ordered_json startup(core::AppState& state) {
    const core::Settings settings = core::settings_snapshot(state);
    return page::startup_info(settings, page::system_memory_mb(), state.busy->load());
}

nlohmann::ordered_json gallery(core::AppState& state) {
    // Made an array explicitly: a default Json value is null, so an empty gallery would otherwise
    // answer `null` instead of `[]`.
    auto list = nlohmann::ordered_json::array();
    for (auto& id : page::gallery_ids(core::current_instance_dir(state))) list.push_back(std::move(id));
    return list;
}

core::Result<void> open_folder(core::AppState& state, std::string which) {
    const auto folder = page::folder_for(which, core::current_instance_dir(state), state.data_dir);
    return page::create_and_open(folder, page::opener_candidates(page::running_under_wsl()));
}

}  // namespace hml::commands
