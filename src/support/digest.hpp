// SHA-1 and SHA-256 over OpenSSL's EVP interface, fed piece by piece, and the text forms of a digest.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace hml::support {

enum class HashKind { sha1, sha256 };

// Move-only owner of one running hash.
class Hasher {
  public:
    explicit Hasher(HashKind kind);
    Hasher(Hasher&&) noexcept;
    Hasher& operator=(Hasher&&) noexcept;
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;
    ~Hasher();

    void update(std::span<const std::byte> bytes);
    void update(std::string_view bytes);
    std::string finish_hex();  // lowercase hex of the digest; the hasher is spent afterwards

  private:
    struct Ctx;
    std::unique_ptr<Ctx> ctx_;
};

// Feeds the whole content of an open descriptor, from its current position, into `hasher`.
std::error_code hash_fd(int fd, Hasher& hasher);
// The lowercase hex digest of a whole file, read as a stream.
std::expected<std::string, std::error_code> hash_file_hex(HashKind kind, const std::filesystem::path& path);

std::string to_hex(std::span<const unsigned char> bytes);  // lowercase
std::string base64_encode(std::span<const unsigned char> bytes);
std::string base64_encode(std::string_view bytes);

}  // namespace hml::support
