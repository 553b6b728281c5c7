/*
 * Turns the JSON arguments of a page command into typed values, or into a refusal text. Each
 * reader first looks its key up with find_arg, then has the value converted, and wraps a
 * conversion error with invalid_arg so that all refusals share one form. The required readers
 * refuse an absent key, while the optional one accepts it.
 */
#include "commands/args.hpp"

#include "support/json_record.hpp"

namespace hml::commands {

namespace {

// The result points into args and is valid only as long as args is left alone. A key holding JSON
// null is found and gives a non-null pointer; only an absent key, or args that is not an object,
// gives nullptr.
const nlohmann::json* find_arg(const nlohmann::json& args, std::string_view key) {
    if (!args.is_object()) return nullptr;
    auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
}

std::string missing(std::string_view command, std::string_view key) {
    return invalid_arg(command, key, "missing required key `" + std::string(key) + "`");
}

template <class T>
std::expected<T, std::string> read_required(const nlohmann::json& args, std::string_view command,
                                            std::string_view key) {
    const nlohmann::json* value = find_arg(args, key);
    if (!value) return std::unexpected(missing(command, key));
    // A null value gets this far, so it is judged by the conversion to T and not reported as a
    // missing key.
    auto read = support::read_json<T>(*value);
    if (!read) return std::unexpected(invalid_arg(command, key, read.error().text()));
    return std::move(*read);
}

}  // namespace

std::string invalid_arg(std::string_view command, std::string_view key, std::string_view reason) {
    // For key "name" and command "login", a missing key reads: invalid args `name` for command
    // `login`: missing required key `name`.
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

std::expected<std::string, std::string> read_text_arg(const nlohmann::json& args, std::string_view command,
                                                      std::string_view key) {
    return read_required<std::string>(args, command, key);
}

std::expected<bool, std::string> read_flag_arg(const nlohmann::json& args, std::string_view command,
                                               std::string_view key) {
    return read_required<bool>(args, command, key);
}

std::expected<std::optional<std::string>, std::string> read_optional_text_arg(const nlohmann::json& args,
                                                                              std::string_view command,
                                                                              std::string_view key) {
    const nlohmann::json* value = find_arg(args, key);
    // Absence is a success holding an empty optional; a value of the wrong type is still refused
    // below.
    if (!value) return std::optional<std::string>();
    auto read = support::read_json<std::optional<std::string>>(*value);
    if (!read) return std::unexpected(invalid_arg(command, key, read.error().text()));
    return std::move(*read);
}

std::expected<core::Settings, std::string> read_settings_arg(const nlohmann::json& args, std::string_view command,
                                                             std::string_view key) {
    // settings_from_arg takes the whole args object, so the key serves only this check and the
    // wording of errors. Testing it first gives an absent key the same text as in the other
    // readers.
    if (!find_arg(args, key)) return std::unexpected(missing(command, key));
    auto read = core::settings_from_arg(args);
    if (!read) return std::unexpected(invalid_arg(command, key, read.error()));
    return std::move(*read);
}

}  // namespace hml::commands
