#include "install/loader/installer.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

#include "core/settings.hpp"
#include "install/download/engine.hpp"
#include "install/launch/environment.hpp"
#include "install/loader/installer_log.hpp"
#include "install/loader/installer_output.hpp"
#include "install/loader/proxy_properties.hpp"
#include "support/ascii_case.hpp"
#include "support/atomic_file.hpp"
#include "support/path_exists.hpp"
#include "support/process.hpp"
#include "support/read_file.hpp"
#include "support/utf8.hpp"

namespace hml::install {
namespace {

constexpr std::string_view profiles_text = R"({"profiles":{}})";

std::string installer_name(std::string_view version) { return "neoforge-" + std::string(version) + "-installer.jar"; }

bool is_hex(std::string_view text) { return std::ranges::all_of(text, support::ascii_is_hex_digit); }

// The installer reads the file as a JSON object. Anything else there, such as the empty or cut-off text a full disk
// left, is written anew; an object, the player's own included, is kept as it is.
bool profiles_usable(const std::filesystem::path& file) {
    auto text = support::read_whole_file(file);
    return text && nlohmann::json::parse(*text, nullptr, false).is_object();
}

core::Error installer_failed(const InstallerOutput& output, std::string_view why = {}) {
    std::string message = output.joined();
    if (!why.empty()) message += (message.empty() ? "" : "\n") + std::string(why);
    return core::error_new_owned(core::errors::installer_failed, std::move(message));
}

// Reads the installer's output to its end as progress details, kept lines and lines of its log, then waits for its
// end; past the deadline the installer is killed.
core::Result<void> follow_installer(const InstallJob& job, support::Child& child, std::string_view version,
                                    int log_fd) {
    support::Deadline deadline = support::deadline_after(job.installer_timeout);
    InstallerOutput output;
    bool timed_out = false;
    {
        support::LineReader reader(child.take_stdout());
        while (true) {
            auto line = reader.next(deadline);
            if (!line) {
                timed_out = line.error() == std::errc::timed_out;
                break;  // any other read error only ends the reading
            }
            if (!*line) break;
            write_log_line(log_fd, **line);
            if (auto detail = output.add(**line)) job.progress(Progress{"neoforge", 0, 0, std::move(*detail)});
        }
    }  // the pipe is closed here, so an installer still writing cannot block on it
    if (!timed_out) {
        support::WaitResult waited = child.wait(deadline);
        if (waited.end == support::WaitEnd::failed) return std::unexpected(core::error_from_io(waited.error));
        timed_out = waited.end == support::WaitEnd::timed_out;
        if (!timed_out && (!waited.status.success() || !neoforge_installed(job.game_dir, version))) {
            return std::unexpected(installer_failed(output));
        }
    }
    if (timed_out) {
        child.kill_and_reap();
        return std::unexpected(installer_failed(output, "the installer did not finish in time and was stopped"));
    }
    return {};
}

}  // namespace

std::string loader_id(std::string_view version) { return "neoforge-" + std::string(version); }

std::filesystem::path loader_version_file(const std::filesystem::path& game_dir, std::string_view version) {
    std::string id = loader_id(version);
    return game_dir / "versions" / id / (id + ".json");
}

bool neoforge_installed(const std::filesystem::path& game_dir, std::string_view version) {
    return support::try_exists(loader_version_file(game_dir, version));
}

core::Result<std::string> installer_digest(std::string_view body) {
    std::string hex = core::trim_unicode_space(support::utf8_lossy(body));
    // Anything else would make the download engine's comparison fail three times over, or worse, look valid.
    if (hex.size() != 64 || !is_hex(hex))
        return std::unexpected(core::error_new(core::errors::bad_data, "installer digest"));
    return hex;
}

core::Result<std::filesystem::path> download_installer(const InstallJob& job, const std::filesystem::path& cache_dir,
                                                       std::string_view version) {
    std::string name = installer_name(version);
    std::string base = job.endpoints.neoforge_repository;
    while (base.ends_with('/')) base.pop_back();
    std::string address = base + "/releases/net/neoforged/neoforge/" + std::string(version) + "/" + name;

    auto reply = job.client.perform(support::HttpRequest{.url = address + ".sha256"});
    if (!reply) return std::unexpected(core::error_from_http(reply.error()));
    if (reply->status >= 400 && reply->status <= 599) {
        return std::unexpected(
            core::error_from_http(support::HttpError{support::HttpError::Kind::status, CURLE_OK, reply->status}));
    }
    auto digest = installer_digest(reply->body);
    if (!digest) return std::unexpected(std::move(digest.error()));

    std::filesystem::path jar = cache_dir / name;
    std::vector<DownloadItem> items{DownloadItem{address, jar, std::nullopt, Digest::sha256(std::move(*digest))}};
    // Always re-hashed: a jar in the cache is run only when it still matches.
    if (auto fetched = download_items(std::move(items), job.client, "neoforge", job.progress, true); !fetched) {
        return std::unexpected(std::move(fetched.error()));
    }
    return jar;
}

core::Result<void> ensure_launcher_profiles(const std::filesystem::path& game_dir) {
    std::filesystem::path file = game_dir / "launcher_profiles.json";
    if (profiles_usable(file)) return {};
    return support::write_file_atomic(file, profiles_text);
}

core::Result<void> run_neoforge_installer(const InstallJob& job, std::string_view version, std::string_view java) {
    job.progress(Progress{"neoforge", 0, 0, ""});
    std::filesystem::path cache = job.data_dir / "cache";
    std::error_code ec;
    std::filesystem::create_directories(cache, ec);
    if (ec) return std::unexpected(core::error_from_io(ec));

    auto jar = download_installer(job, cache, version);
    if (!jar) return std::unexpected(std::move(jar.error()));
    if (auto profiles = ensure_launcher_profiles(job.game_dir); !profiles) return profiles;

    Environment env = java_environment(support::environment_snapshot());
    ProxyProperties proxy = proxy_properties(env);
    support::UniqueFd log = open_installer_log(job.data_dir);
    for (const auto& note : proxy.notes) write_log_line(log.get(), note);

    support::SpawnOptions options;
    // The jar is named from the folder the installer runs in: Java takes it as a class path, which it splits at
    // ':', so a ':' in the folders above it must not reach it.
    options.argv = {std::string(java)};
    options.argv.insert(options.argv.end(), proxy.jvm_args.begin(), proxy.jvm_args.end());
    options.argv.insert(options.argv.end(),
                        {"-jar", jar->filename().string(), "--install-client", job.game_dir.string()});
    options.env = std::move(env);
    options.cwd = cache;
    options.in = support::Stream::null();
    options.out = support::Stream::pipe();
    options.err = log ? support::Stream::to_fd(log.get()) : support::Stream::null();
    auto child = support::spawn(options);
    if (!child) return std::unexpected(core::error_new_owned(core::errors::installer_failed, child.error().message()));
    return follow_installer(job, *child, version, log.get());
}

}  // namespace hml::install
