#include "install/loader/proxy_properties.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <optional>
#include <string_view>

#include "support/ascii_case.hpp"
#include "support/process.hpp"
#include "support/url_origin.hpp"

namespace hml::install {
namespace {

enum class ProxyKind { http, socks4, socks5 };

struct Proxy {
    ProxyKind kind = ProxyKind::http;
    std::string host;  // an IPv6 literal without its brackets
    std::string port;
};

// libcurl's lookup for one scheme: "<scheme>_proxy", its upper-case form except for http (which a CGI
// program's request header could set), then all_proxy and ALL_PROXY. The first variable set ends the search,
// an empty one with no proxy.
std::optional<std::pair<std::string, std::string>> proxy_variable(const std::vector<std::string>& env,
                                                                  std::string_view scheme) {
    std::string own = std::string(scheme) + "_proxy";
    std::vector<std::string> names{own};
    if (scheme != "http") {
        names.push_back(support::ascii_upper(own));
    }
    names.insert(names.end(), {"all_proxy", "ALL_PROXY"});
    for (const auto& name : names) {
        if (auto value = support::find_environment(env, name)) {
            if (value->empty()) return std::nullopt;
            return std::pair{name, *value};
        }
    }
    return std::nullopt;
}

// ALL_PROXY serves both schemes: one note for it is enough.
void add_note(std::vector<std::string>& notes, std::string note) {
    if (std::ranges::find(notes, note) == notes.end()) notes.push_back(std::move(note));
}

std::optional<Proxy> read_proxy(const std::vector<std::string>& env, std::string_view scheme,
                                std::vector<std::string>& notes) {
    auto found = proxy_variable(env, scheme);
    if (!found) return std::nullopt;
    const auto& [variable, value] = *found;
    // libcurl takes an address without a scheme as an HTTP proxy.
    std::string text = value.find("://") == std::string::npos ? "http://" + value : value;
    support::ParsedUrl url(text, CURLU_NON_SUPPORT_SCHEME);
    auto not_passed = [&](std::string why) {
        add_note(notes, "hm-launcher: the proxy in " + variable + " is not passed to the installer: " + why);
        return std::nullopt;
    };
    if (!url) return not_passed("its address cannot be read");
    Proxy proxy;
    std::string proxy_scheme = support::ascii_lower(url.part(CURLUPART_SCHEME).value_or(""));
    if (proxy_scheme == "socks4" || proxy_scheme == "socks4a") {
        proxy.kind = ProxyKind::socks4;
    } else if (proxy_scheme == "socks5" || proxy_scheme == "socks5h") {
        proxy.kind = ProxyKind::socks5;
    } else if (proxy_scheme == "https") {
        return not_passed("Java reaches a proxy only without TLS");
    } else if (proxy_scheme != "http") {
        return not_passed("its scheme is not one of http, socks4 or socks5");
    }
    proxy.host = url.part(CURLUPART_HOST).value_or("");
    if (proxy.host.size() > 2 && proxy.host.front() == '[') proxy.host = proxy.host.substr(1, proxy.host.size() - 2);
    proxy.port = url.part(CURLUPART_PORT).value_or("1080");  // libcurl's default for these kinds
    if (url.part(CURLUPART_USER) || url.part(CURLUPART_PASSWORD)) {
        // Java takes proxy credentials only from code of its own, and never for Basic through a tunnel.
        add_note(notes, "hm-launcher: the user name and password of the proxy in " + variable +
                            " are not passed to the installer");
    }
    return proxy;
}

bool is_ipv4(const std::string& text) {
    in_addr address{};
    return ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}

bool is_ipv6(const std::string& text) {
    in6_addr address{};
    return ::inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

// One no_proxy entry as Java's patterns, or none when Java has no form for it.
std::optional<std::string> non_proxy_pattern(std::string entry) {
    if (entry.size() > 2 && entry.front() == '[' && entry.back() == ']') entry = entry.substr(1, entry.size() - 2);
    std::string address = entry.substr(0, entry.find('/'));
    std::string bits = address.size() < entry.size() ? entry.substr(address.size() + 1) : "";
    if (is_ipv4(address)) {
        if (bits.empty() || bits == "32") return address;
        // Only ranges that end on a dot have a wildcard form.
        std::size_t octets = bits == "24" ? 3 : bits == "16" ? 2 : bits == "8" ? 1 : 0;
        if (octets == 0) return std::nullopt;
        std::size_t end = 0;
        for (std::size_t i = 0; i < octets; ++i) end = address.find('.', end) + 1;
        return address.substr(0, end) + "*";
    }
    if (is_ipv6(address)) {
        if (bits.empty() || bits == "128") return "[" + address + "]";
        return std::nullopt;
    }
    // libcurl matches a name and every name under it, with or without a leading dot.
    std::string name = entry.front() == '.' ? entry.substr(1) : entry;
    // In a list libcurl takes "*" as a name that no host has; Java would read it as a wildcard.
    if (name.empty() || name.find('*') != std::string::npos) return std::string();
    return name + "|*." + name;
}

// no_proxy, or NO_PROXY when it is not set, as Java's "|"-separated list. Even an empty list is given, so that
// Java, like libcurl, also sends loopback addresses to the proxy unless the list names them.
std::string non_proxy_hosts(const std::string& list, std::vector<std::string>& notes) {
    std::string hosts;
    for (std::size_t at = 0; at < list.size();) {
        std::size_t start = list.find_first_not_of(", \t", at);
        if (start == std::string::npos) break;
        std::size_t end = list.find_first_of(", \t", start);
        if (end == std::string::npos) end = list.size();
        std::string entry = list.substr(start, end - start);
        at = end;
        auto pattern = non_proxy_pattern(entry);
        if (!pattern) {
            notes.push_back("hm-launcher: the no-proxy entry " + entry +
                            " is not passed to the installer: Java takes no such address range");
        } else if (!pattern->empty()) {
            hosts += (hosts.empty() ? "" : "|") + *pattern;
        }
    }
    return hosts;
}

}  // namespace

ProxyProperties proxy_properties(const std::vector<std::string>& env) {
    ProxyProperties out;
    auto no_proxy = support::find_environment(env, "no_proxy");
    if (!no_proxy) no_proxy = support::find_environment(env, "NO_PROXY");
    if (no_proxy == "*") return out;

    auto https = read_proxy(env, "https", out.notes);
    auto http = read_proxy(env, "http", out.notes);
    auto define = [&](std::string_view name, std::string_view value) {
        out.jvm_args.push_back("-D" + std::string(name) + "=" + std::string(value));
    };
    if (https && https->kind == ProxyKind::http) {
        define("https.proxyHost", https->host);
        define("https.proxyPort", https->port);
    }
    if (http && http->kind == ProxyKind::http) {
        define("http.proxyHost", http->host);
        define("http.proxyPort", http->port);
    }
    // Java has one SOCKS proxy for every scheme that has no HTTP proxy; the installer's fetches are https.
    const Proxy* socks = https && https->kind != ProxyKind::http ? &*https
                         : http && http->kind != ProxyKind::http ? &*http
                                                                 : nullptr;
    if (socks) {
        define("socksProxyHost", socks->host);
        define("socksProxyPort", socks->port);
        if (socks->kind == ProxyKind::socks4) define("socksProxyVersion", "4");
    }
    if (out.jvm_args.empty()) return out;
    std::string hosts = non_proxy_hosts(no_proxy.value_or(""), out.notes);
    define("http.nonProxyHosts", hosts);
    if (socks) define("socksNonProxyHosts", hosts);
    return out;
}

}  // namespace hml::install
