/*
 * Reads the two JSON shapes that may be either a plain text or something richer. Each form is read
 * into a temporary, so `out` changes only when one fits.
 */
#include "install/vanilla/version_json.hpp"

namespace hml::install {

std::vector<std::string> Values::list() const {
    if (const auto* one = std::get_if<std::string>(&value)) return {*one};
    // The variant has just two alternatives, so once the text is ruled out this holds the list.
    return std::get<std::vector<std::string>>(value);
}

// Both readers try their forms in order and report only that none fitted, never the inner reason.
std::optional<std::string> json_read(std::type_identity<Values>, const nlohmann::json& value, Values& out) {
    if (auto one = support::read_json<std::string>(value)) {
        out.value = std::move(*one);
        return std::nullopt;
    }
    if (auto many = support::read_json<std::vector<std::string>>(value)) {
        out.value = std::move(*many);
        return std::nullopt;
    }
    return "data did not match any variant of untagged enum Values";
}

std::optional<std::string> json_read(std::type_identity<Arg>, const nlohmann::json& value, Arg& out) {
    if (auto plain = support::read_json<std::string>(value)) {
        out.value = std::move(*plain);
        return std::nullopt;
    }
    // Reached only when the value is not a plain text, so the rules matter only for this form.
    if (auto ruled = support::read_json<RuledArg>(value)) {
        out.value = std::move(*ruled);
        return std::nullopt;
    }
    return "data did not match any variant of untagged enum Arg";
}

}  // namespace hml::install
