#include "platform/Base64.hpp"

namespace platform::base64 {

namespace {

constexpr char standardDigits[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char urlDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int sextet(char c, Alphabet alphabet) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == (alphabet == Alphabet::url ? '-' : '+')) return 62;
    if (c == (alphabet == Alphabet::url ? '_' : '/')) return 63;
    return -1;
}

}  // namespace

std::string encode(std::span<const std::uint8_t> data, Alphabet alphabet) {
    const char* digits = alphabet == Alphabet::url ? urlDigits : standardDigits;
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
        std::uint32_t n = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out += digits[(n >> 18) & 63];
        out += digits[(n >> 12) & 63];
        out += digits[(n >> 6) & 63];
        out += digits[n & 63];
    }
    if (std::size_t rest = data.size() - i; rest > 0) {
        std::uint32_t n = data[i] << 16;
        if (rest == 2) n |= data[i + 1] << 8;
        out += digits[(n >> 18) & 63];
        out += digits[(n >> 12) & 63];
        if (rest == 2) out += digits[(n >> 6) & 63];
        if (alphabet == Alphabet::standard) out += rest == 2 ? "=" : "==";
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> decode(std::string_view text, Alphabet alphabet) {
    std::string padded;
    if (alphabet == Alphabet::url) {
        if (text.size() % 4 == 1 || text.find('=') != std::string_view::npos) return std::nullopt;
        padded.assign(text);
        padded.append((4 - text.size() % 4) % 4, '=');
        text = padded;
    }
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int pad = 0;
        if (last && text[i + 3] == '=') pad = text[i + 2] == '=' ? 2 : 1;
        std::uint32_t n = 0;
        for (int k = 0; k < 4; ++k) {
            int v = k >= 4 - pad ? 0 : sextet(text[i + k], alphabet);
            if (v < 0) return std::nullopt;
            n = (n << 6) | static_cast<std::uint32_t>(v);
        }
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        if (pad < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
        if (pad < 1) out.push_back(static_cast<std::uint8_t>(n));
    }
    return out;
}

}  // namespace platform::base64
