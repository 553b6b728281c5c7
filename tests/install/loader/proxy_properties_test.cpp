#include "install/loader/proxy_properties.hpp"

#include <gtest/gtest.h>

namespace hml::install {
namespace {

using Lines = std::vector<std::string>;

struct ProxyCase {
    const char* name;
    Lines env;
    Lines jvm_args;
    Lines notes = {};
};

const ProxyCase cases[] = {
    {"nothing set", {"HOME=/home/p"}, {}},
    {"https proxy",
     {"https_proxy=http://proxy.test:3128"},
     {"-Dhttps.proxyHost=proxy.test", "-Dhttps.proxyPort=3128", "-Dhttp.nonProxyHosts="}},
    {"upper case https, no scheme, libcurl's default port",
     {"HTTPS_PROXY=proxy.test"},
     {"-Dhttps.proxyHost=proxy.test", "-Dhttps.proxyPort=1080", "-Dhttp.nonProxyHosts="}},
    {"an empty lower-case variable ends the search",
     {"https_proxy=", "HTTPS_PROXY=http://proxy.test:1", "ALL_PROXY=http://other.test:2"},
     {"-Dhttp.proxyHost=other.test", "-Dhttp.proxyPort=2", "-Dhttp.nonProxyHosts="}},
    {"HTTP_PROXY is not read, http_proxy is", {"HTTP_PROXY=http://upper.test:1"}, {}},
    {"http proxy",
     {"http_proxy=http://proxy.test:8080/ignored/path"},
     {"-Dhttp.proxyHost=proxy.test", "-Dhttp.proxyPort=8080", "-Dhttp.nonProxyHosts="}},
    {"ALL_PROXY serves both schemes",
     {"ALL_PROXY=HTTP://all.test:3"},
     {"-Dhttps.proxyHost=all.test", "-Dhttps.proxyPort=3", "-Dhttp.proxyHost=all.test", "-Dhttp.proxyPort=3",
      "-Dhttp.nonProxyHosts="}},
    {"SOCKS5 on an IPv6 literal",
     {"all_proxy=socks5h://[::1]:1085"},
     {"-DsocksProxyHost=::1", "-DsocksProxyPort=1085", "-Dhttp.nonProxyHosts=", "-DsocksNonProxyHosts="}},
    {"SOCKS4 with the default port",
     {"ALL_PROXY=socks4a://socks.test"},
     {"-DsocksProxyHost=socks.test", "-DsocksProxyPort=1080", "-DsocksProxyVersion=4",
      "-Dhttp.nonProxyHosts=", "-DsocksNonProxyHosts="}},
    {"an https proxy beside a SOCKS one for http",
     {"https_proxy=http://web.test:1", "ALL_PROXY=socks5://socks.test:2"},
     {"-Dhttps.proxyHost=web.test", "-Dhttps.proxyPort=1", "-DsocksProxyHost=socks.test", "-DsocksProxyPort=2",
      "-Dhttp.nonProxyHosts=", "-DsocksNonProxyHosts="}},
    {"credentials stay off the command line",
     {"https_proxy=http://player:p%40ss@proxy.test:3128"},
     {"-Dhttps.proxyHost=proxy.test", "-Dhttps.proxyPort=3128", "-Dhttp.nonProxyHosts="},
     {"hm-launcher: the user name and password of the proxy in https_proxy are not passed to the installer"}},
    {"one note for ALL_PROXY",
     {"ALL_PROXY=http://player:pw@all.test:3"},
     {"-Dhttps.proxyHost=all.test", "-Dhttps.proxyPort=3", "-Dhttp.proxyHost=all.test", "-Dhttp.proxyPort=3",
      "-Dhttp.nonProxyHosts="},
     {"hm-launcher: the user name and password of the proxy in ALL_PROXY are not passed to the installer"}},
    {"a TLS proxy is not carried",
     {"HTTPS_PROXY=https://proxy.test"},
     {},
     {"hm-launcher: the proxy in HTTPS_PROXY is not passed to the installer: Java reaches a proxy only without TLS"}},
    {"an unknown scheme is not carried",
     {"http_proxy=gopher://proxy.test"},
     {},
     {"hm-launcher: the proxy in http_proxy is not passed to the installer: its scheme is not one of http, socks4 "
      "or socks5"}},
    {"NO_PROXY as Java's patterns",
     {"https_proxy=http://p.test:1",
      "NO_PROXY=.example.com, intra\t10.0.0.0/8,192.168.1.7,192.168.2.0/24,::1,[fd00::2],*,172.16.0.0/12,fd00::/8"},
     {"-Dhttps.proxyHost=p.test", "-Dhttps.proxyPort=1",
      "-Dhttp.nonProxyHosts=example.com|*.example.com|intra|*.intra|10.*|192.168.1.7|192.168.2.*|[::1]|[fd00::2]"},
     {"hm-launcher: the no-proxy entry 172.16.0.0/12 is not passed to the installer: Java takes no such address "
      "range",
      "hm-launcher: the no-proxy entry fd00::/8 is not passed to the installer: Java takes no such address range"}},
    {"no_proxy is read before NO_PROXY",
     {"https_proxy=http://p.test:1", "no_proxy=mine.test", "NO_PROXY=other.test"},
     {"-Dhttps.proxyHost=p.test", "-Dhttps.proxyPort=1", "-Dhttp.nonProxyHosts=mine.test|*.mine.test"}},
    {"NO_PROXY=* turns every proxy off", {"https_proxy=http://p.test:1", "NO_PROXY=*"}, {}},
};

TEST(ProxyProperties, LauncherProxyAsJavaProperties) {
    for (const ProxyCase& c : cases) {
        ProxyProperties got = proxy_properties(c.env);
        EXPECT_EQ(got.jvm_args, c.jvm_args) << c.name;
        EXPECT_EQ(got.notes, c.notes) << c.name;
    }
}

}  // namespace
}  // namespace hml::install
