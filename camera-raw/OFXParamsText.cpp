/*
 * Converts plug-in parameters between a dictionary and one line of text, so that names and values
 * survive the separators and keep their type. Reading splits on the raw separators first and
 * decodes each piece afterwards, so an escaped separator stays part of its text. A piece is tested
 * as a number before it is decoded, and the writer relies on this to mark texts that merely look
 * like numbers.
 */
#include "camera-raw/OFXParamsText.hpp"

#include <fmt/format.h>
#include <unicode/unistr.h>

#include <cmath>

#include "platform/Numbers.hpp"
#include "platform/Text.hpp"

namespace cameraraw {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decoded escapes can form any byte sequence. Valid text is returned unchanged; otherwise a round
// trip through ICU's UTF-16 string replaces the broken sequences.
std::string repairedUTF8(std::string bytes) {
    if (platform::Text::isValidUTF8(bytes)) return bytes;
    std::string repaired;
    icu::UnicodeString::fromUTF8(bytes).toUTF8String(repaired);
    return repaired;
}

// Parses the piece still escaped: "1" is the number 1, while "%31" is the text "1". Infinities and
// NaN fail the finite test and stay text.
OFXParamValue valueOf(std::string_view piece) {
    if (auto number = platform::parseDouble(piece); number && std::isfinite(*number))
        return *number;
    return percentDecoded(piece);
}

}  // namespace

std::string percentDecoded(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, so a "%4" at the end is kept as it stands. "%41"
        // gives 4 x 16 + 1 = 65, the letter A.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexDigit(text[i + 1]);
            const int low = hexDigit(text[i + 2]);
            if (high >= 0 && low >= 0) {
                bytes.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        bytes.push_back(text[i]);
    }
    return repairedUTF8(std::move(bytes));
}

OFXParamDictionary ofxParamsDictionary(std::string_view text) {
    OFXParamDictionary dictionary;
    std::size_t start = 0;
    // start reaches size + 1 after the last entry, which ends the loop; a start equal to the size
    // is one more empty entry, skipped for having no "=".
    while (start <= text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view entry = text.substr(start, end - start);
        start = end + 1;
        const std::size_t equals = entry.find('=');
        if (equals == std::string_view::npos) continue;
        std::string name = percentDecoded(entry.substr(0, equals));
        if (name.empty()) continue;
        const std::string_view values = entry.substr(equals + 1);
        std::vector<OFXParamValue> list;
        if (values.empty()) {
            list.emplace_back(std::string());
        } else {
            std::size_t from = 0;
            while (true) {
                const std::size_t comma = values.find(',', from);
                // Without a further comma the count is npos minus from, which substr cuts to the
                // end of the list.
                list.push_back(valueOf(values.substr(from, comma - from)));
                if (comma == std::string_view::npos) break;
                from = comma + 1;
            }
        }
        dictionary[std::move(name)] = std::move(list);
    }
    return dictionary;
}

std::string ofxDecimalText(double value) {
    std::string text = fmt::format("{:.4f}", value);
    if (text.find('.') == std::string::npos) return text;
    // "2.0000" becomes "2." and then "2". The dot stops the search, so "100.0000" keeps the zeros
    // of 100.
    text.erase(text.find_last_not_of('0') + 1);
    if (text.ends_with('.')) text.pop_back();
    return text;
}

std::string ofxNumberText(double value) {
    if (!std::isfinite(value)) return "0";
    std::string text = ofxDecimalText(value);
    // A small negative such as -0.00001 rounds to "-0.0000" and is trimmed to "-0", hence the test
    // on the text and not on the value.
    return text == "-0" ? "0" : text;
}

std::string percentEscaped(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        // As unsigned values, UTF-8 bytes from 0x80 up are not below 0x20 and pass through
        // unescaped.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || c == '%' || c == ',' || c == ';' || c == '=')
            escaped += fmt::format("%{:02X}", byte);
        else
            escaped += c;
    }
    return escaped;
}

std::string ofxParamsText(const OFXParamDictionary& dictionary) {
    std::string text;
    for (const auto& [name, values] : dictionary) {
        if (values.empty()) continue;
        if (!text.empty()) text += ';';
        text += percentEscaped(name) + '=';
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i > 0) text += ',';
            if (const double* number = std::get_if<double>(&values[i])) {
                text += ofxNumberText(*number);
                continue;
            }
            std::string escaped = percentEscaped(std::get<std::string>(values[i]));
            const char first = escaped.empty() ? '\0' : escaped.front();
            const bool numberLike =
                (first >= '0' && first <= '9') || first == '-' || first == '+' || first == '.';
            // The text "12" is written as "%312", which no longer parses as a number and decodes
            // back to "12". The first-character test saves a parse for most other texts.
            if (numberLike && std::holds_alternative<double>(valueOf(escaped)))
                escaped.replace(0, 1, fmt::format("%{:02X}", static_cast<unsigned char>(first)));
            text += escaped;
        }
    }
    return text;
}

}  // namespace cameraraw
