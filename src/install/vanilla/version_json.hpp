// The records of a version file: the vanilla game's and the loader's, read by the strict record reader.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "support/json_record.hpp"

namespace hml::install {

// Both fields must match for the rule to apply, and an absent one matches any system. The
// comparison is exact, against "linux" and "x86_64", so an arch of "x86" does not match.
struct OsRule {
    std::optional<std::string> name;
    std::optional<std::string> arch;
    bool operator==(const OsRule&) const = default;
};

// A rule with neither `os` nor `features` applies everywhere, which lets it serve as the base that
// later rules override.
struct Rule {
    std::string action;  // "allow" allows, anything else disallows
    std::optional<OsRule> os;
    // Only entries set to true keep the rule from applying; a map holding nothing but false
    // entries has no effect.
    std::optional<std::map<std::string, bool>> features;
    bool operator==(const Rule&) const = default;
};

// The value of a ruled argument: one text or a list of texts.
struct Values {
    // A default-constructed value holds an empty text, so list() then returns one empty string,
    // not an empty list.
    std::variant<std::string, std::vector<std::string>> value;
    std::vector<std::string> list() const;  // the texts in order
    bool operator==(const Values&) const = default;
};

// The rules cover the whole value: when it is a list, its texts are used or dropped together.
struct RuledArg {
    std::vector<Rule> rules;
    Values value;
    bool operator==(const RuledArg&) const = default;
};

// One launch argument: a plain text, or values used only when their rules allow them.
struct Arg {
    // json_read tries these alternatives in this order.
    std::variant<std::string, RuledArg> value;
    bool operator==(const Arg&) const = default;
};

// Both lists keep the order of the file, which matters for options whose value follows as a
// separate argument.
struct Arguments {
    std::vector<Arg> game;
    std::vector<Arg> jvm;
    bool operator==(const Arguments&) const = default;
};

// Serves both a library's file and the client jar.
struct Artifact {
    // When absent, library_download_item derives the path from the library's name.
    std::optional<std::string> path;  // relative to the library directory
    // Empty means no address, and library_download_item then yields no item for the library.
    std::string url;
    // When absent, the download item carries no digest to check against.
    std::optional<std::string> sha1;
    std::optional<std::uint64_t> size;
    bool operator==(const Artifact&) const = default;
};

// Present without an artifact, it is treated like no downloads at all: the library is looked up in
// a repository by its name.
struct LibraryDownloads {
    std::optional<Artifact> artifact;
    bool operator==(const LibraryDownloads&) const = default;
};

// Describes its file in one of two ways: through the artifact in `downloads`, or through `name`
// together with a repository base.
struct Library {
    std::string name;  // group:artifact:version[:classifier][@extension]
    std::optional<LibraryDownloads> downloads;
    // An empty list allows the library.
    std::vector<Rule> rules;
    // Read only when there is no artifact; trailing slashes are dropped, and the default
    // repository stands in when it is absent.
    std::optional<std::string> url;  // base of the repository that holds it
    bool operator==(const Library&) const = default;
};

struct Downloads {
    Artifact client;
    bool operator==(const Downloads&) const = default;
};

// Points to the asset index, a separate file, and does not hold its contents.
struct AssetIndexRef {
    std::string id;
    std::string url;
    std::string sha1;
    std::optional<std::uint64_t> size;
    bool operator==(const AssetIndexRef&) const = default;
};

struct VersionJson {
    // The id the file itself states. Paths are built from the manifest's checked id instead, so do
    // not use this one for them.
    std::string id;
    // Only recorded here; load_version_json does not merge in the version it names.
    std::optional<std::string> inherits_from;
    std::optional<std::string> main_class;
    Arguments arguments;
    std::vector<Library> libraries;
    // Without it client_download_items fails, as there is no client jar to fetch.
    std::optional<Downloads> downloads;
    std::optional<AssetIndexRef> asset_index;
    bool operator==(const VersionJson&) const = default;
};

// Readers of the two argument forms; their failures read "data did not match any variant of untagged enum ...".
std::optional<std::string> json_read(std::type_identity<Arg>, const nlohmann::json& value, Arg& out);
std::optional<std::string> json_read(std::type_identity<Values>, const nlohmann::json& value, Values& out);

// The type_identity argument carries only a type, so overload resolution picks the field table for
// a record without needing an instance of it.
constexpr auto json_fields(std::type_identity<OsRule>) {
    using support::field;
    constexpr auto p = support::Presence::placed;
    return support::record<OsRule>("OsRule", field("name", &OsRule::name, p), field("arch", &OsRule::arch, p));
}

constexpr auto json_fields(std::type_identity<Rule>) {
    using support::field;
    constexpr auto p = support::Presence::placed;
    return support::record<Rule>("Rule", field("action", &Rule::action), field("os", &Rule::os, p),
                                 field("features", &Rule::features, p));
}

// The record is labelled as a variant of Arg because it is read as one of its forms; json_read for
// Arg discards the inner error and reports its own.
constexpr auto json_fields(std::type_identity<RuledArg>) {
    using support::field;
    return support::record<RuledArg>("variant Arg::Ruled", field("rules", &RuledArg::rules),
                                     field("value", &RuledArg::value));
}

constexpr auto json_fields(std::type_identity<Arguments>) {
    using support::field;
    constexpr auto d = support::Presence::defaulted;
    return support::record<Arguments>("Arguments", field("game", &Arguments::game, d),
                                      field("jvm", &Arguments::jvm, d));
}

// `url` is a plain string, not an optional, so callers test it for being empty where they test the
// other fields for presence.
constexpr auto json_fields(std::type_identity<Artifact>) {
    using support::field;
    constexpr auto p = support::Presence::placed;
    return support::record<Artifact>("Artifact", field("path", &Artifact::path, p),
                                     field("url", &Artifact::url, support::Presence::defaulted),
                                     field("sha1", &Artifact::sha1, p), field("size", &Artifact::size, p));
}

constexpr auto json_fields(std::type_identity<LibraryDownloads>) {
    using support::field;
    constexpr auto p = support::Presence::placed;
    return support::record<LibraryDownloads>("LibraryDownloads", field("artifact", &LibraryDownloads::artifact, p));
}

// A library listed without rules ends up with an empty list, which rule_allows accepts.
constexpr auto json_fields(std::type_identity<Library>) {
    using support::field;
    constexpr auto p = support::Presence::placed;
    return support::record<Library>(
        "Library", field("name", &Library::name), field("downloads", &Library::downloads, p),
        field("rules", &Library::rules, support::Presence::defaulted), field("url", &Library::url, p));
}

constexpr auto json_fields(std::type_identity<Downloads>) {
    using support::field;
    return support::record<Downloads>("Downloads", field("client", &Downloads::client));
}

constexpr auto json_fields(std::type_identity<AssetIndexRef>) {
    using support::field;
    constexpr auto p = support::Presence::placed;
    return support::record<AssetIndexRef>("AssetIndexRef", field("id", &AssetIndexRef::id),
                                          field("url", &AssetIndexRef::url), field("sha1", &AssetIndexRef::sha1),
                                          field("size", &AssetIndexRef::size, p));
}

// The quoted keys follow the file's spelling and the members follow ours, as with "inheritsFrom"
// and inherits_from. Members can be renamed freely, but a changed key no longer matches existing
// version files.
constexpr auto json_fields(std::type_identity<VersionJson>) {
    using support::field;
    constexpr auto p = support::Presence::placed;
    constexpr auto d = support::Presence::defaulted;
    return support::record<VersionJson>(
        "VersionJson", field("id", &VersionJson::id), field("inheritsFrom", &VersionJson::inherits_from, p),
        field("mainClass", &VersionJson::main_class, p), field("arguments", &VersionJson::arguments, d),
        field("libraries", &VersionJson::libraries, d), field("downloads", &VersionJson::downloads, p),
        field("assetIndex", &VersionJson::asset_index, p));
}

}  // namespace hml::install
