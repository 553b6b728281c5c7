/*
 * Computes SHA-1 or SHA-256 digests over OpenSSL and turns bytes into text. A Hasher takes its
 * input in any number of pieces and is finished once; the file helpers feed it block by block, so
 * a file's size does not decide the memory used.
 */
#include "support/digest.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "support/unique_fd.hpp"

namespace hml::support {

struct Hasher::Ctx {
    EVP_MD_CTX* md = nullptr;
    ~Ctx() { EVP_MD_CTX_free(md); }
};

Hasher::Hasher(HashKind kind) : ctx_(std::make_unique<Ctx>()) {
    ctx_->md = EVP_MD_CTX_new();
    // Allocation failure of a few bytes is not recoverable here; OpenSSL's default digests always exist.
    EVP_DigestInit_ex(ctx_->md, kind == HashKind::sha1 ? EVP_sha1() : EVP_sha256(), nullptr);
}

// The moves and the destructor are defined here, where Ctx is complete. A moved-from Hasher has no
// context and must not be updated or finished.
Hasher::Hasher(Hasher&&) noexcept = default;
Hasher& Hasher::operator=(Hasher&&) noexcept = default;
Hasher::~Hasher() = default;

void Hasher::update(std::span<const std::byte> bytes) {
    if (!bytes.empty()) EVP_DigestUpdate(ctx_->md, bytes.data(), bytes.size());
}

void Hasher::update(std::string_view bytes) { update(std::as_bytes(std::span(bytes.data(), bytes.size()))); }

// Ends the digest: OpenSSL allows no further update or second finish on the context without a new
// init.
std::string Hasher::finish_hex() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx_->md, out, &length);
    return to_hex(std::span<const unsigned char>(out, length));
}

// Reads from the descriptor's current offset to the end. After an error the hasher already holds
// the bytes read so far, so its digest is of no use.
std::error_code hash_fd(int fd, Hasher& hasher) {
    constexpr std::size_t buffer_size = 256 * 1024;
    std::vector<std::byte> buffer(buffer_size);
    for (;;) {
        ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            // A signal came before any byte was read, so the read is simply repeated.
            if (errno == EINTR) continue;
            return {errno, std::generic_category()};
        }
        if (got == 0) return {};
        // Only the bytes just read count; after a short read the rest of the buffer is stale.
        hasher.update(std::span(buffer.data(), static_cast<std::size_t>(got)));
    }
}

std::expected<std::string, std::error_code> hash_file_hex(HashKind kind, const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::unexpected(std::error_code(errno, std::generic_category()));
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    Hasher hasher(kind);
    if (auto failed = hash_fd(fd.get(), hasher)) return std::unexpected(failed);
    return hasher.finish_hex();
}

std::string to_hex(std::span<const unsigned char> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        // High half first: 0xaf gives "af", and 0x05 keeps its leading zero.
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 15]);
    }
    return text;
}

std::string base64_encode(std::span<const unsigned char> bytes) {
    // No extra byte here: the NUL that EVP_EncodeBlock adds lands on the string's own terminator.
    std::string text(4 * ((bytes.size() + 2) / 3), '\0');
    int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(), static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(written));
    return text;
}

std::string base64_encode(std::string_view bytes) {
    return base64_encode(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

}  // namespace hml::support
