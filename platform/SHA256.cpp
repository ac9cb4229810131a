/*
 * Computes SHA-256 through OpenSSL's EVP interface, one context per hasher. The context is armed
 * when it is made and again after each finalize, so one hasher can digest several messages in
 * turn. The one-shot functions and hashFile take the same update and finalize path. A libcrypto
 * failure aborts the process, while a file failure comes back as a FileError.
 */
#include "platform/SHA256.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace platform {

struct SHA256::Context {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(ctx); }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    Context() { start(); }

    // SHA-256 is always present in libcrypto; failing here means memory is
    // exhausted, which the program cannot carry on from.
    void start() {
        if (!ctx || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) std::abort();
    }
};

SHA256::SHA256() : context_(std::make_unique<Context>()) {}
SHA256::~SHA256() = default;
SHA256::SHA256(SHA256&&) noexcept = default;
SHA256& SHA256::operator=(SHA256&&) noexcept = default;

void SHA256::update(std::span<const std::uint8_t> bytes) {
    // Moving from a hasher leaves it without a context; a new one lets it start again on an empty
    // message.
    if (!context_) context_ = std::make_unique<Context>();
    if (bytes.empty()) return;
    if (EVP_DigestUpdate(context_->ctx, bytes.data(), bytes.size()) != 1) std::abort();
}

void SHA256::update(std::string_view bytes) {
    update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

SHA256::Digest SHA256::finalize() {
    if (!context_) context_ = std::make_unique<Context>();
    Digest digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_->ctx, digest.data(), &length) != 1 || length != digest.size())
        std::abort();
    // A finished EVP context takes no more input until it is initialised again.
    context_->start();
    return digest;
}

SHA256::Digest SHA256::hash(std::span<const std::uint8_t> bytes) {
    SHA256 hasher;
    hasher.update(bytes);
    return hasher.finalize();
}

SHA256::Digest SHA256::hash(std::string_view bytes) {
    SHA256 hasher;
    hasher.update(bytes);
    return hasher.finalize();
}

std::string SHA256::hexDigest(const Digest& digest) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(digest.size() * 2);
    for (std::uint8_t byte : digest) {
        // High half first: 0xAF gives index 10, 'a', then index 15, 'f'.
        out += hex[byte >> 4];
        out += hex[byte & 0xF];
    }
    return out;
}

std::string SHA256::hexDigest(std::string_view bytes) {
    return hexDigest(hash(bytes));
}

namespace {
struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Reads errno, so call it before anything else can change that value.
FileError systemError(const std::filesystem::path& path, const char* operation) {
    FileError error;
    error.kind = FileError::Kind::system;
    error.code = errno;
    error.path = path;
    error.operation = operation;
    return error;
}
}  // namespace

FileResult<SHA256::Digest> SHA256::hashFile(const std::filesystem::path& path,
                                            std::uint64_t maxBytes) {
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer. The type is then
    // checked on the descriptor, so the file examined is the file read.
    FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0) return std::unexpected(systemError(path, "open"));
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) return std::unexpected(systemError(path, "examine"));
    if (!S_ISREG(st.st_mode)) {
        // fstat succeeded, so errno has to be set by hand for systemError to pick up.
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return std::unexpected(systemError(path, "read"));
    }
    SHA256 hasher;
    std::vector<std::uint8_t> buffer(1 << 16);
    std::uint64_t remaining = maxBytes;
    while (remaining > 0) {
        // With maxBytes 100000, full reads ask for 65536 bytes and then 34464. A limit of 0 skips
        // the loop and gives the digest of empty input.
        std::size_t want =
            remaining < buffer.size() ? static_cast<std::size_t>(remaining) : buffer.size();
        ssize_t got = ::read(file.fd, buffer.data(), want);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(systemError(path, "read"));
        }
        if (got == 0) break;
        hasher.update(std::span(buffer.data(), static_cast<std::size_t>(got)));
        remaining -= static_cast<std::uint64_t>(got);
    }
    return hasher.finalize();
}

}  // namespace platform
