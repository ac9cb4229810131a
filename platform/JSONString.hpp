#pragma once
// A JSON string literal written by hand, for texts whose bytes must match
// another writer's exactly: quote, backslash, "/" and control characters
// escaped (control characters without a short form as "\u00xx", lower-case
// hex), every other byte as it stands.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

namespace json_string_detail {

// The escape of a byte, or an empty view for a byte written as it stands.
// Control characters without a short form are left to the caller ("\u00xx").
inline std::string_view shortEscape(char c) {
    switch (c) {
        case '"':
            return "\\\"";
        case '\\':
            return "\\\\";
        case '/':
            return "\\/";
        case '\b':
            return "\\b";
        case '\f':
            return "\\f";
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        case '\t':
            return "\\t";
        default:
            return {};
    }
}

inline bool needsEscape(char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\' || c == '/';
}

}  // namespace json_string_detail

inline void appendJSONString(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t run = 0;  // start of the bytes not yet written
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!json_string_detail::needsEscape(c)) continue;
        out.append(text.data() + run, i - run);
        run = i + 1;
        if (const auto escape = json_string_detail::shortEscape(c); !escape.empty()) {
            out += escape;
        } else {
            out += "\\u00";
            out += hex[(c >> 4) & 0xF];
            out += hex[c & 0xF];
        }
    }
    out.append(text.data() + run, text.size() - run);
    out += '"';
}

inline std::string jsonString(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    appendJSONString(out, text);
    return out;
}

}  // namespace platform
