/*
 * Formats and parses numbers with std::to_chars and std::from_chars, which ignore the locale. The
 * formatters write into buffers large enough for their longest result, so they do not look at the
 * error code. The parsers take the sign themselves, let from_chars read the magnitude, require
 * that it reached the end of the text and apply the sign last; input that fails a check gives
 * nullopt.
 */
#include "platform/Numbers.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

namespace platform {

std::string formatFixed(double value, int decimals) {
    decimals = std::clamp(decimals, 0, 340);
    // Room for the 309 integer digits of the largest double, sign, point and fraction.
    char small[400];
    std::string large;
    char* begin = small;
    std::size_t size = sizeof small;
    // At 60 decimals the longest text is 1 + 309 + 1 + 60 = 371 characters, which fits the stack
    // buffer. Above that the string gets 330 + decimals, more than the 311 + decimals needed.
    if (decimals > 60) {
        large.resize(330 + static_cast<std::size_t>(decimals));
        begin = large.data();
        size = large.size();
    }
    auto result = std::to_chars(begin, begin + size, value, std::chars_format::fixed, decimals);
    return std::string(begin, result.ptr);
}

std::string formatShortest(double value) {
    char buffer[400];
    double magnitude = std::fabs(value);
    // Chooses the notation only; without a precision to_chars writes the shortest digits that
    // round-trip in either one. 1e21 is already past the plain range and gives "1e+21".
    bool plain =
        magnitude == 0.0 || (magnitude >= 1e-6 && magnitude < 1e21) || !std::isfinite(value);
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                plain ? std::chars_format::fixed : std::chars_format::scientific);
    return std::string(buffer, result.ptr);
}

namespace {
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
}  // namespace

std::optional<double> parseDouble(std::string_view text) {
    // Check the grammar ourselves: from_chars would also take "inf", "nan" and
    // hexadecimal forms, and does not take a leading "+".
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::size_t start = i;
    std::size_t digits = 0;
    while (i < text.size() && isDigit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) ++i, ++digits;
    }
    // Digits are counted on both sides of the point, so ".5" and "5." pass while "." and "-" stop
    // here.
    if (digits == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exponentDigits = 0;
        while (i < text.size() && isDigit(text[i])) ++i, ++exponentDigits;
        if (exponentDigits == 0) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;

    double value = 0.0;
    auto result = std::from_chars(text.data() + start, text.data() + text.size(), value,
                                  std::chars_format::general);
    if (result.ec != std::errc{} || result.ptr != text.data() + text.size()) return std::nullopt;
    if (!std::isfinite(value)) return std::nullopt;
    // Negating the double turns "-0" into negative zero, matching what formatShortest writes for
    // it.
    return negative ? -value : value;
}

std::optional<std::int64_t> parseInteger(std::string_view text) {
    std::size_t start = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        start = 1;
    }
    // Rejects "", "+" and "+-5", and the size test keeps text[start] within the text.
    if (start == text.size() || !isDigit(text[start])) return std::nullopt;
    // Parse the magnitude unsigned so that INT64_MIN fits.
    std::uint64_t magnitude = 0;
    auto result = std::from_chars(text.data() + start, text.data() + text.size(), magnitude);
    if (result.ec != std::errc{} || result.ptr != text.data() + text.size()) return std::nullopt;
    constexpr auto maxPositive = static_cast<std::uint64_t>(INT64_MAX);
    if (negative) {
        if (magnitude > maxPositive + 1) return std::nullopt;
        // The magnitude 9223372036854775808 has no positive int64 form, so it is answered directly
        // instead of being cast and negated.
        return magnitude == maxPositive + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > maxPositive) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

}  // namespace platform
