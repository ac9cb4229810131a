#pragma once
// A JSON string literal written by hand, for texts whose bytes must match
// another writer's exactly: quote, backslash, "/" and control characters
// escaped (control characters without a short form as "\u00xx", lower-case
// hex), every other byte as it stands.

#include <string>
#include <string_view>

namespace platform {

inline void appendJSONString(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '/':
                out += "\\/";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += "\\u00";
                    out += hex[(c >> 4) & 0xF];
                    out += hex[c & 0xF];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

inline std::string jsonString(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    appendJSONString(out, text);
    return out;
}

}  // namespace platform
