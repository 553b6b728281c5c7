// The page's bridge `window.hmShell`, injected as a user script on the app origin.
#pragma once

#include <string>

namespace hml::shell {

// Name of the script message channel that carries the page's command calls.
inline constexpr const char* bridge_channel = "hmShell";

struct BridgeScript {
    std::string source;        // the user script's text
    std::string csp_source;    // "'sha256-<base64>'" of `source`, for the HTML responses' script directive
    std::string secret;        // sent with every call; lives only inside the script's closure
    std::string deliver_name;  // name of the hidden window property through which answers and events arrive
};

// A fresh bridge with new random secrets (one per process, made once when the shell starts).
BridgeScript make_bridge_script();

}  // namespace hml::shell
