// The self-update's commands.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>

#include "commands/table.hpp"
#include "core/app_state.hpp"
#include "update/apply_update.hpp"

namespace hml::shell {
class AppHandle;
}

namespace hml::commands {

core::Result<nlohmann::ordered_json> check_update(core::AppState& state);
// On success the new program runs and this process ends: the call is never answered.
core::Result<NoAnswer> apply_update(const shell::AppHandle& app, core::AppState& state);

// What `apply_update` gives the update: the real program, environment, events and restart. Tests put their own
// in its place for the life of a ScopedUpdateHost; the one made last is used, and the one before it (or the real
// host) is back when it goes. Made and dropped in nested order.
using UpdateHostSource = std::function<update::UpdateHost(const shell::AppHandle&)>;
class ScopedUpdateHost {
  public:
    explicit ScopedUpdateHost(UpdateHostSource source);
    ScopedUpdateHost(const ScopedUpdateHost&) = delete;
    ScopedUpdateHost& operator=(const ScopedUpdateHost&) = delete;
    ~ScopedUpdateHost();

  private:
    UpdateHostSource source_;
    UpdateHostSource* outer_ = nullptr;
};

}  // namespace hml::commands
