#include "platform/ByteCountText.hpp"

#include <cmath>
#include <cstdio>
#include <iterator>

#include "platform/L10n.hpp"

namespace platform {

namespace {

// `value` with at most `decimals` digits after the point, trailing zeros dropped.
std::string trimmedByteValue(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string out = text;
    if (out.find('.') != std::string::npos) {
        while (out.back() == '0') out.pop_back();
        if (out.back() == '.') out.pop_back();
    }
    return out;
}

}  // namespace

std::string ByteCountText::file(std::int64_t bytes) {
    if (bytes == 0) return L10n::text("Zero KB", "Zero KB");
    if (bytes == 1) return L10n::text("1 byte", "1 byte");
    if (bytes < 1000 && bytes > -1000)
        return L10n::format(L10n::text("%lld bytes", "%lld bytes"), bytes);
    struct Unit {
        const char* name;
        double size;
        int decimals;
    };
    static constexpr Unit units[] = {
        {"KB", 1e3, 0}, {"MB", 1e6, 1}, {"GB", 1e9, 2}, {"TB", 1e12, 2}, {"PB", 1e15, 2}};
    const double value = static_cast<double>(bytes);
    for (std::size_t k = 0; k < std::size(units); ++k) {
        const Unit& unit = units[k];
        const bool last = k + 1 == std::size(units);
        // A value that rounds up to the next unit is written in that unit.
        const double shown = value / unit.size;
        if (last || std::abs(shown) < 999.5)
            return trimmedByteValue(shown, unit.decimals) + " " + unit.name;
    }
    return {};
}

}  // namespace platform
