// The proxy the launcher's own downloads take, handed to the installer's JVM: Java reads none of the proxy
// variables that libcurl honours, so the installer's own fetches would otherwise go direct.
#pragma once

#include <string>
#include <vector>

namespace hml::install {

struct ProxyProperties {
    std::vector<std::string> jvm_args;  // "-Dname=value" options, to go before "-jar"
    std::vector<std::string> notes;     // what could not be handed on, for the installer's log
};

// Reads https_proxy/HTTPS_PROXY, http_proxy, all_proxy/ALL_PROXY and no_proxy/NO_PROXY from `env` ("NAME=value"
// entries) by libcurl's rules and gives Java's standard proxy properties for them. A user name or password in a
// proxy address is never put into an option: the command line is readable by every local user.
ProxyProperties proxy_properties(const std::vector<std::string>& env);

}  // namespace hml::install
