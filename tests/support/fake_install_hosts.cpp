/*
 * Adds a runtime archive, the API reply describing it, and the loader's installer with its digest
 * to the hosts' table. The archive is built first, since the reply carries its checksum and size.
 * publish() does not touch these paths, so one call lasts.
 */
#include "fake_install_hosts.hpp"

#include "digest_hex.hpp"
#include "fake_runtime.hpp"

namespace hml::test {

void serve_runtime_and_loader(FakeGameHosts& hosts, const std::filesystem::path& scratch,
                              const std::string& installer) {
    constexpr std::string_view loader_path = "/releases/net/neoforged/neoforge/21.1.5/neoforge-21.1.5-installer.jar";
    auto archive = build_fake_runtime(scratch / "jre.tar.gz");
    hosts.serve("/runtime/jre.tar.gz", archive.bytes);
    hosts.serve("/runtime/v3/assets/latest/21/hotspot",
                runtime_api_reply(hosts.server().url("/runtime/jre.tar.gz"), archive, "jre.tar.gz"));
    hosts.serve(std::string(loader_path), installer);
    hosts.serve(std::string(loader_path) + ".sha256", sha256_hex(installer));
}

}  // namespace hml::test
