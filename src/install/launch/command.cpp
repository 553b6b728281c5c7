/*
 * Builds the argument list in the order Java reads it: what stands before the main class goes to
 * the JVM, what follows goes to the game. The class path is settled first, because its joined text
 * is one of the values in the placeholder table. That table is filled once and then serves all
 * four argument lists, so they see the same values. A failure at any step returns an error and no
 * command.
 */
#include "install/launch/command.hpp"

#include <algorithm>

#include "install/launch/class_path.hpp"
#include "install/launch/jvm_flags.hpp"
#include "install/vanilla/paths.hpp"
#include "install/vanilla/rules.hpp"
#include "support/utf8.hpp"

namespace hml::install {
namespace {

std::string path_text(const std::filesystem::path& path) { return support::utf8_lossy(path.string()); }

// An entry of one of Java's path lists (class path, module path, library path), which Java splits at ':'. One that
// has a ':' is given relative to the game's working folder instead, without the folders above that the two share.
// Both sides are resolved first, so the "..", which the system follows physically, still holds in linked folders.
std::string list_entry(const std::filesystem::path& path, const std::filesystem::path& working_dir) {
    // With the working folder /srv/a:b/instance, the path /srv/a:b/libraries/x.jar becomes
    // ../libraries/x.jar. When no relative form can be found, the path is used as it was given.
    if (path.native().find(':') == std::string::npos) return path_text(path);
    std::error_code ec;
    std::filesystem::path relative = std::filesystem::relative(path, working_dir, ec);
    return path_text(ec || relative.empty() ? path : relative);
}

std::string join(const std::vector<std::string>& entries, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i) out.append(separator);
        out.append(entries[i]);
    }
    return out;
}

// Both branches give the form without hyphens: offline_uuid writes none, and those of an account
// uuid are erased here.
std::string player_uuid(const LaunchIdentity& identity) {
    if (!identity.uuid) return offline_uuid(identity.name);
    std::string uuid = *identity.uuid;
    std::erase(uuid, '-');
    return uuid;
}

PlaceholderTable placeholder_table(const std::filesystem::path& game_dir, const std::filesystem::path& natives_dir,
                                   const std::filesystem::path& libraries_dir, std::string class_path,
                                   const VersionJson& vanilla, const VersionJson& loader,
                                   const LaunchIdentity& identity, const LaunchOptions& options) {
    // The values used in path lists must already be fit for ':' splitting: the two folders pass
    // through list_entry here, and the caller has treated the class path. The game and assets
    // folders stand for single paths and stay whole. Names with an empty value still need their
    // entry, since substitute_placeholders leaves an unknown "${name}" in the text but replaces a
    // known one with nothing.
    return PlaceholderTable{
        {"natives_directory", list_entry(natives_dir, options.instance_dir)},
        {"library_directory", list_entry(libraries_dir, options.instance_dir)},
        {"classpath_separator", ":"},
        {"classpath", std::move(class_path)},
        {"launcher_name", "hm-launcher"},
        {"launcher_version", HML_VERSION},
        {"version_name", loader.id},
        {"version_type", "release"},
        {"game_directory", path_text(options.instance_dir)},
        {"assets_root", path_text(game_dir / "assets")},
        {"assets_index_name", vanilla.asset_index ? vanilla.asset_index->id : ""},
        {"auth_player_name", identity.name},
        {"auth_uuid", player_uuid(identity)},
        {"auth_access_token", "0"},
        {"auth_xuid", ""},
        {"clientid", ""},
        {"user_type", "legacy"},
        {"user_properties", "{}"},
    };
}

}  // namespace

// A ruled argument may hold several values, and each becomes an argument of its own. Substitution
// never splits a text, so a folder name with a space stays within one argument.
void expand_arguments(const std::vector<Arg>& list, const PlaceholderTable& table, std::vector<std::string>& out) {
    for (const Arg& arg : list) {
        if (const auto* plain = std::get_if<std::string>(&arg.value)) {
            out.push_back(substitute_placeholders(*plain, table));
            continue;
        }
        const auto& ruled = std::get<RuledArg>(arg.value);
        if (!rule_allows(ruled.rules)) continue;
        for (const std::string& value : ruled.value.list()) out.push_back(substitute_placeholders(value, table));
    }
}

core::Result<LaunchCommand> build_launch_command(std::filesystem::path java, const std::filesystem::path& game_dir,
                                                 const VersionJson& vanilla, const VersionJson& loader,
                                                 const std::filesystem::path& client_jar,
                                                 const LaunchIdentity& identity, const LaunchOptions& options) {
    // The loader id names a folder: one that could leave "versions" is refused before anything is created.
    if (!valid_version_id(loader.id))
        return std::unexpected(core::error_new(core::errors::bad_data, "invalid version id"));
    std::filesystem::path libraries_dir = game_dir / "libraries";
    std::filesystem::path natives_dir = version_dir(game_dir, loader.id) / "natives";
    std::error_code ec;
    // A folder that already exists is no error here, so later launches of the same loader pass
    // through.
    std::filesystem::create_directories(natives_dir, ec);
    if (ec) return std::unexpected(core::error_from_io(ec));

    auto class_path = build_class_path(libraries_dir, loader, vanilla, client_jar);
    if (!class_path) return std::unexpected(std::move(class_path.error()));
    // This has to come after build_class_path, which tests the files by their full paths, and
    // before the join, after which a ':' inside a folder name could not be told from a separator.
    for (std::string& entry : *class_path) entry = list_entry(entry, options.instance_dir);
    PlaceholderTable table = placeholder_table(game_dir, natives_dir, libraries_dir, join(*class_path, ":"), vanilla,
                                               loader, identity, options);

    // The working folder must be the same instance folder that list_entry was given, or the
    // relative entries would point elsewhere.
    LaunchCommand command{std::move(java), options.instance_dir, {}};
    append_settings_jvm_flags(options.memory_mb, options.jvm_args, command.args);
    expand_arguments(vanilla.arguments.jvm, table, command.args);
    expand_arguments(loader.arguments.jvm, table, command.args);

    // The loader's main class takes precedence, and the vanilla one serves only when the loader
    // names none.
    const auto& main_class = loader.main_class ? loader.main_class : vanilla.main_class;
    if (!main_class) return std::unexpected(core::error_new(core::errors::bad_data, "no main class"));
    command.args.push_back(*main_class);

    expand_arguments(vanilla.arguments.game, table, command.args);
    expand_arguments(loader.arguments.game, table, command.args);
    return command;
}

}  // namespace hml::install
