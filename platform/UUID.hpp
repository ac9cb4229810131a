// A 128-bit universally unique identifier (RFC 4122), made at random (version
// 4). Value type; random() may be called from any thread. Its text is
// lower-case hex in the 8-4-4-4-12 form.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace platform {

struct UUID {
    std::array<std::uint8_t, 16> bytes{};

    static UUID random() {
        thread_local std::mt19937_64 engine{[] {
            std::random_device device;
            std::seed_seq seed{device(), device(), device(), device()};
            return std::mt19937_64(seed);
        }()};
        UUID id;
        for (std::size_t i = 0; i < 16; i += 8) {
            std::uint64_t word = engine();
            for (std::size_t j = 0; j < 8; ++j) id.bytes[i + j] = std::uint8_t(word >> (8 * j));
        }
        id.bytes[6] = std::uint8_t((id.bytes[6] & 0x0F) | 0x40);  // version 4
        id.bytes[8] = std::uint8_t((id.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
        return id;
    }

    std::string string() const {
        static constexpr char digits[] = "0123456789abcdef";
        std::string out;
        out.reserve(36);
        for (std::size_t i = 0; i < 16; ++i) {
            if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
            out.push_back(digits[bytes[i] >> 4]);
            out.push_back(digits[bytes[i] & 0x0F]);
        }
        return out;
    }

    // "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" in either case; none otherwise.
    static std::optional<UUID> parse(std::string_view text) {
        if (text.size() != 36) return std::nullopt;
        auto hex = [](char c) {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        UUID id;
        std::size_t byte = 0;
        for (std::size_t i = 0; i < text.size();) {
            if (i == 8 || i == 13 || i == 18 || i == 23) {
                if (text[i] != '-') return std::nullopt;
                ++i;
                continue;
            }
            const int high = hex(text[i]);
            const int low = hex(text[i + 1]);
            if (high < 0 || low < 0) return std::nullopt;
            id.bytes[byte++] = std::uint8_t(high * 16 + low);
            i += 2;
        }
        return id;
    }

    auto operator<=>(const UUID&) const = default;
};

}  // namespace platform

template <>
struct std::hash<platform::UUID> {
    std::size_t operator()(const platform::UUID& id) const noexcept {
        std::size_t h = 0;
        for (std::uint8_t b : id.bytes) h = h * 131 + b;
        return h;
    }
};
