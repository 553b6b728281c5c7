// The answer of the update check when a newer launcher is offered.
#pragma once

#include <string>
#include <type_traits>

#include "support/json_record.hpp"

namespace hml::update {

struct UpdateInfo {
    std::string version;     // exactly as the backend gave it
    bool automatic = false;  // this copy can replace itself, so the page may install without asking

    bool operator==(const UpdateInfo&) const = default;
};

constexpr auto json_fields(std::type_identity<UpdateInfo>) {
    using support::field;
    return support::record<UpdateInfo>("UpdateInfo", field("version", &UpdateInfo::version),
                                       field("automatic", &UpdateInfo::automatic));
}

}  // namespace hml::update
