/*
 * Sets up the bridge script and its message channel before the view is created, so the first page
 * loaded already has both.
 */
#include "shell/content_manager.hpp"

#include <webkit2/webkit2.h>

#include <string>

#include "shell/shell.hpp"

namespace hml::shell {

Owned<WebKitUserContentManager> make_content_manager(const BridgeScript& bridge) {
    Owned<WebKitUserContentManager> manager(webkit_user_content_manager_new());
    const std::string pattern = app_origin() + "/*";
    const char* allow[] = {pattern.c_str(), nullptr};
    // Document start runs the bridge ahead of the page's own scripts; the null entry ends the
    // allow list.
    const OwnedUserScript script(webkit_user_script_new(bridge.source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr));
    // The manager takes its own reference, so `script` may go on return.
    webkit_user_content_manager_add_script(manager.get(), script.get());
    webkit_user_content_manager_register_script_message_handler(manager.get(), bridge_channel);
    return manager;
}

}  // namespace hml::shell
