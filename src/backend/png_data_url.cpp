#include "backend/png_data_url.hpp"

#include <charconv>

#include "support/digest.hpp"
#include "support/http_client.hpp"
#include "support/url_origin.hpp"

namespace hml::backend {
namespace {

constexpr std::string_view png_signature("\x89PNG\r\n\x1a\n", 8);

struct Transfer {
    std::size_t limit = 0;
    long status = 0;
    std::optional<std::size_t> declared;
    std::string body;
};

std::optional<std::size_t> parse_size(std::string_view digits) {
    std::size_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
    return value;
}

// Each response of the exchange (an interim reply, a redirect, the last one) starts afresh; at the end of the
// last one's headers a declared length over the limit, or an error status, ends the transfer unread.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        auto space = line.find(' ');
        std::string_view rest = space == std::string_view::npos ? std::string_view{} : line.substr(space + 1);
        t.status = static_cast<long>(parse_size(rest.substr(0, 3)).value_or(0));
        t.declared.reset();
        t.body.clear();
    } else if (auto header = support::parse_header_line(line)) {
        if (support::same_header_name(header->name, "content-length")) {
            t.declared = parse_size(header->value);
            if (!t.declared) t.declared = t.limit + 1;  // unreadable or too large to hold: over any limit
        }
    } else if (line.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        bool success = t.status >= 200 && t.status <= 299;
        if (success && t.declared && *t.declared > t.limit) return 0;
        if (t.status >= 400) return 0;
    }
    return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    std::size_t n = size * count;
    std::size_t room = t.limit + 1 - t.body.size();
    t.body.append(data, std::min(n, room));
    return t.body.size() > t.limit ? 0 : n;  // one byte past the limit is enough to refuse the body
}

}  // namespace

bool has_png_signature(std::string_view bytes) { return bytes.starts_with(png_signature); }

std::string png_data_url(std::string_view bytes) { return "data:image/png;base64," + support::base64_encode(bytes); }

std::optional<std::string> fetch_png_data_url(const support::HttpClient& client, const std::string& url,
                                              std::size_t limit) {
    if (support::is_plain_http_elsewhere(url)) return std::nullopt;  // as every backend call: nothing in clear
    auto handle = client.prepare(url);
    if (!handle) return std::nullopt;
    Transfer transfer;
    transfer.limit = limit;
    CURL* curl = handle->get();
    CURLcode rc = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
        if (rc == CURLE_OK) rc = curl_easy_setopt(curl, option, value);
    };
    set(CURLOPT_HEADERFUNCTION, on_header);
    set(CURLOPT_HEADERDATA, &transfer);
    set(CURLOPT_WRITEFUNCTION, on_body);
    set(CURLOPT_WRITEDATA, &transfer);
    if (rc != CURLE_OK || handle->perform() != CURLE_OK) return std::nullopt;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) return std::nullopt;
    if (transfer.body.size() < png_min_size || transfer.body.size() > limit) return std::nullopt;
    if (!has_png_signature(transfer.body)) return std::nullopt;
    return png_data_url(transfer.body);
}

}  // namespace hml::backend
