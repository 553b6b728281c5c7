// The view's user content: the bridge (app origin, top frame, document start) and the command channel.
#pragma once

#include "shell/bridge_script.hpp"
#include "shell/toolkit_owners.hpp"

namespace hml::shell {

// A new content manager with the bridge script and the channel registered.
Owned<WebKitUserContentManager> make_content_manager(const BridgeScript& bridge);

}  // namespace hml::shell
