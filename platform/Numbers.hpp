// Number formatting and parsing in the C form ("1.5", "-2"), for writers whose
// output must be byte-exact and readers of stored text. Never reads the process
// locale (setlocale/LC_NUMERIC); pure functions, any thread.
#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// `decimals` digits after the point, rounded as printf("%.*f") does in the C
// locale ("-0.50", "3"); a negative count counts as 0. NaN and infinities give
// "nan", "inf", "-inf".
std::string formatFixed(double value, int decimals);

// The shortest text that reads back as the same double: "1.5", "0", "-0.25",
// "100000". Plain digits for 1e-6 <= |value| < 1e21 (and zero); outside that
// range the exponent form ("1e-07", "1e+21"). Negative zero gives "-0".
std::string formatShortest(double value);

// Decimal digits with a leading "-" for negative values.
template <std::integral T>
std::string formatInteger(T value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Accepts only the C form: an optional sign, digits with an optional "." (at
// least one digit in all), and an optional exponent ("1.5", "-2", "+3", ".5",
// "5.", "1e-3"). Rejects empty text, spaces, "1,5", trailing characters,
// "inf"/"nan", and values outside the double range.
std::optional<double> parseDouble(std::string_view text);

// An optional sign followed by decimal digits, within the range of int64.
std::optional<std::int64_t> parseInteger(std::string_view text);

}  // namespace platform
