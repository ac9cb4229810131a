/*
 * Draws bytes from OpenSSL's generator and spells them as hex or base64url text; both spellings
 * share one drawing helper, whose failure they pass on unchanged.
 */
#include "platform/cloud/server/Random.hpp"

#include <openssl/rand.h>

#include <vector>

#include "platform/Base64.hpp"

namespace platform::cloud::server {

namespace {

Result<std::vector<std::uint8_t>> randomBytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        return fail(CloudErrorCode::internalError, "The system's random generator failed");
    return bytes;
}

}  // namespace

Result<std::string> randomHex(std::size_t bytes) {
    auto random = randomBytes(bytes);
    if (!random) return std::unexpected(random.error());
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (auto b : *random) {
        // High half first, so a byte of 0x3f adds "3f"; n bytes give 2n digits, 16 bytes therefore
        // 32.
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

Result<std::string> randomBase64URL(std::size_t bytes) {
    auto random = randomBytes(bytes);
    if (!random) return std::unexpected(random.error());
    return base64::encode(*random, base64::Alphabet::url);
}

}  // namespace platform::cloud::server
