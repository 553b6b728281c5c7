/*
 * Checks the message's shape, then its secret, and only then copies out the call.
 */
#include "shell/page_call.hpp"

#include <openssl/crypto.h>

namespace hml::shell {

std::optional<PageCall> read_page_call(std::string_view text, std::string_view secret) {
    // With exceptions off, bad JSON gives a discarded value, which is not an object and fails the
    // next test.
    nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
    if (!message.is_object()) return std::nullopt;
    auto s = message.find("s");
    auto id = message.find("id");
    auto cmd = message.find("cmd");
    if (s == message.end() || !s->is_string() || id == message.end() || !id->is_number_unsigned() ||
        cmd == message.end() || !cmd->is_string()) {
        return std::nullopt;
    }
    const auto& given = s->get_ref<const std::string&>();
    // The lengths must agree first, because the comparison reads secret.size() bytes from both
    // sides. An empty secret matches nothing.
    if (given.size() != secret.size() || secret.empty() ||
        CRYPTO_memcmp(given.data(), secret.data(), secret.size()) != 0) {
        return std::nullopt;
    }
    PageCall call;
    call.id = id->get<std::uint64_t>();
    call.command = cmd->get<std::string>();
    auto args = message.find("args");
    call.args = args != message.end() && args->is_object() ? std::move(*args) : nlohmann::json::object();
    return call;
}

}  // namespace hml::shell
