/*
 * Turns a record's fields into JSON text and back, and gives single values a tagged text form.
 * Each field becomes an object with a type tag "t" and a value "v": an int64 5 under "n" is
 * {"n":{"t":"i","v":5}}. A list has the tag "l" and keeps its element tag "et" beside its items.
 * Encoding checks values with Encoder and builds the text with nlohmann; decoding has Reader parse
 * the text into a Node tree, which Decoder turns into field values. Both sides spell out the tags,
 * so a change to one needs the same change in the other.
 */
#include "platform/cloud/server/FieldCodec.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>

#include "platform/Base64.hpp"
#include "platform/Text.hpp"

namespace platform::cloud::server {

using nlohmann::json;

namespace {

// Converts one value at a time to JSON, with an overload for each type. A bad value does not stop
// the conversion: it clears ok, which stays false, and the caller must look at ok before using the
// result.
struct Encoder {
    bool ok = true;

    // Texts are stored as UTF-8 without NUL, which every store keeps alike.
    const std::string& text(const std::string& v) {
        // The UTF-8 check also protects dump(), which by default throws on a string that is not
        // valid UTF-8.
        if (v.find('\0') != std::string::npos || !Text::isValidUTF8(v)) ok = false;
        return v;
    }
    json scalar(const std::string& v) { return text(v); }
    json scalar(std::int64_t v) { return v; }
    // A bool is stored as 1 or 0, so decoding gives back an int64 and not a bool.
    json scalar(bool v) { return std::int64_t{v ? 1 : 0}; }
    json scalar(double v) {
        // JSON has no infinity or NaN; nlohmann would write them as null, which the decoder
        // refuses for a number.
        if (!std::isfinite(v)) ok = false;
        return v;
    }
    json scalar(const Date& v) {
        if (!std::isfinite(v.secondsSinceReferenceDate)) ok = false;
        return v.secondsSinceReferenceDate;
    }
    json scalar(const Bytes& v) { return base64::encode(v); }
    // Stores only the record name and the action. The zone is left out, and decodeFields puts in
    // the one its caller passes.
    json scalar(const Reference& v) {
        return {{"name", text(v.recordID.recordName)}, {"action", static_cast<int>(v.action)}};
    }
    json scalar(const Asset& v) {
        auto content = v.content();
        // An asset without content has no hash or size to store, so the whole field is refused.
        if (!content) {
            ok = false;
            return nullptr;
        }
        return {{"sha256", content->sha256}, {"size", content->size}};
    }
};

// The letters are part of the stored data: changing one would make existing fields undecodable.
// Lists have no entry here, as encodeFields writes their "l" itself and uses this for the element
// tag.
constexpr const char* tagOf(ValueKind kind) {
    switch (kind) {
        case ValueKind::string:
            return "s";
        case ValueKind::int64:
            return "i";
        case ValueKind::real:
            return "d";
        case ValueKind::date:
            return "t";
        case ValueKind::bytes:
            return "y";
        case ValueKind::reference:
            return "r";
        case ValueKind::asset:
            return "a";
    }
    return "s";
}

// A small JSON tree of the stored form. Stored fields are read on every
// fetch and change page, so the reader scans texts in runs instead of a
// character at a time; it accepts any JSON layout (PostgreSQL reorders and
// spaces members) and refuses anything damaged.
struct Node {
    enum class Kind { null, boolean, integer, number, string, array, object };
    Kind kind = Kind::null;
    // Keeping a number as its digits leaves the choice of type to parseNumber, so a large int64
    // such as 9007199254740993 is not rounded through a double.
    std::string text;  // a string's value, a number's digits
    std::vector<Node> items;
    // A vector may hold a type still incomplete here; a pair may not.
    struct Member;
    // Kept in text order, duplicates included; member() finds the first of equal keys.
    std::vector<Member> members;

    Node* member(std::string_view name);
    const std::string* string(std::string_view name);
};

struct Node::Member {
    std::string key;
    Node node;
};

Node* Node::member(std::string_view name) {
    for (auto& [key, node] : members)
        if (key == name) return &node;
    return nullptr;
}

// Gives null both when the member is absent and when it is not a string, so callers need one
// check. The pointer is into this node and lasts no longer than it.
const std::string* Node::string(std::string_view name) {
    const Node* n = member(name);
    return n && n->kind == Kind::string ? &n->text : nullptr;
}

// A recursive-descent JSON parser over a view of the text, which must outlive it; the nodes own
// copies. Each method moves p_ past what it accepts. After a failure p_ may stand anywhere, which
// is harmless because the failure ends the whole parse.
class Reader {
public:
    explicit Reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    std::optional<Node> document() {
        Node node;
        if (!value(node, 0)) return std::nullopt;
        space();
        // Anything but white space after the value makes the document invalid, so "{} x" is
        // refused.
        if (p_ != end_) return std::nullopt;
        return node;
    }

private:
    // Bounds the recursion, so deeply nested text fails instead of exhausting the stack. The
    // stored form needs far less: a reference's name inside a list sits at depth 5, counting the
    // outer object as 0.
    static constexpr int maxDepth = 16;
    const char* p_;
    const char* end_;

    void space() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }
    bool literal(std::string_view word) {
        // The length is compared first, so a word cut off by the end of the text is a mismatch and
        // not a read past it.
        if (static_cast<std::size_t>(end_ - p_) < word.size() ||
            std::string_view(p_, word.size()) != word)
            return false;
        p_ += word.size();
        return true;
    }
    // Builds the value from four hex digits, the highest first: "00e9" gives 0xE9. Both letter
    // cases are accepted.
    bool hex4(std::uint32_t& out) {
        if (end_ - p_ < 4) return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            char c = *p_++;
            out <<= 4;
            if (c >= '0' && c <= '9')
                out |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                out |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                out |= static_cast<std::uint32_t>(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }
    // Skips eight bytes at a time while none is a quote, a backslash or a
    // control character; the bytewise loop finishes the run.
    void plainRun(unsigned char& seen) {
        constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
        // Nonzero exactly when some byte of x is zero. XOR with a repeated character turns that
        // character's bytes into zeros, so one test looks for it in all eight positions.
        auto hasZero = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
        while (end_ - p_ >= 8) {
            std::uint64_t w;
            // memcpy reads the word without needing p_ to be aligned.
            std::memcpy(&w, p_, 8);
            // The third term finds a byte below 0x20 in the same way. A hit stops before the whole
            // word without moving p_, and the bytewise loop finds the exact place.
            if (hasZero(w ^ (ones * '"')) | hasZero(w ^ (ones * '\\')) |
                ((w - ones * 0x20) & ~w & highs))
                return;
            // Bytes above ASCII do not end a run; they are only noted, so that the finished string
            // gets its UTF-8 check.
            if (w & highs) seen |= 0x80;
            p_ += 8;
        }
    }
    // Alternates between copying a plain run and handling the quote or escape that ended it.
    // Leaves p_ after the closing quote. A raw control character or a missing closing quote fails.
    bool string(std::string& out) {
        if (p_ == end_ || *p_ != '"') return false;
        ++p_;
        out.clear();
        unsigned char seen = 0;  // any byte above ASCII calls for the UTF-8 check
        for (;;) {
            const char* run = p_;
            plainRun(seen);
            while (p_ != end_ && *p_ != '"' && *p_ != '\\' &&
                   static_cast<unsigned char>(*p_) >= 0x20)
                seen |= static_cast<unsigned char>(*p_++);
            out.append(run, p_);
            if (p_ == end_ || static_cast<unsigned char>(*p_) < 0x20) return false;
            if (*p_++ == '"') return seen < 0x80 || Text::isValidUTF8(out);
            if (p_ == end_) return false;
            switch (char c = *p_++) {
                case '"':
                case '\\':
                case '/':
                    out.push_back(c);
                    break;
                case 'b':
                    out.push_back('\b');
                    break;
                case 'f':
                    out.push_back('\f');
                    break;
                case 'n':
                    out.push_back('\n');
                    break;
                case 'r':
                    out.push_back('\r');
                    break;
                case 't':
                    out.push_back('\t');
                    break;
                case 'u': {
                    std::uint32_t unit = 0;
                    if (!hex4(unit)) return false;
                    // A low surrogate is valid only right after a high one, where the next branch
                    // reads it.
                    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
                    if (unit >= 0xD800 && unit <= 0xDBFF) {
                        std::uint32_t low = 0;
                        if (!literal("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF)
                            return false;
                        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    }
                    Text::appendUTF8(out, static_cast<char32_t>(unit));
                    break;
                }
                default:
                    return false;
            }
        }
    }
    // Checks the JSON grammar and keeps the digits without converting them. A leading zero as in
    // "01", a bare "-", and "1." are refused.
    bool number(Node& node) {
        const char* start = p_;
        // A fraction or an exponent makes the number non-integral whatever its value, so 1.0 and
        // 1e3 cannot be read as an int64 later.
        bool integral = true;
        if (p_ != end_ && *p_ == '-') ++p_;
        if (p_ == end_ || !std::isdigit(static_cast<unsigned char>(*p_))) return false;
        if (*p_ == '0' && p_ + 1 != end_ && std::isdigit(static_cast<unsigned char>(p_[1])))
            return false;
        while (p_ != end_ && std::isdigit(static_cast<unsigned char>(*p_))) ++p_;
        if (p_ != end_ && *p_ == '.') {
            integral = false;
            ++p_;
            if (p_ == end_ || !std::isdigit(static_cast<unsigned char>(*p_))) return false;
            while (p_ != end_ && std::isdigit(static_cast<unsigned char>(*p_))) ++p_;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            integral = false;
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_ || !std::isdigit(static_cast<unsigned char>(*p_))) return false;
            while (p_ != end_ && std::isdigit(static_cast<unsigned char>(*p_))) ++p_;
        }
        node.kind = integral ? Node::Kind::integer : Node::Kind::number;
        node.text.assign(start, p_);
        return true;
    }
    // Dispatches on the first character after white space. The node must be fresh, since "null"
    // leaves its kind as it was and members and items are appended.
    bool value(Node& node, int depth) {
        if (depth > maxDepth) return false;
        space();
        if (p_ == end_) return false;
        switch (*p_) {
            case '"':
                node.kind = Node::Kind::string;
                return string(node.text);
            case '{': {
                node.kind = Node::Kind::object;
                ++p_;
                space();
                // An empty object is taken here, because the loop demands a key each time round.
                // That also refuses a trailing comma, as in {"a":1,}.
                if (p_ != end_ && *p_ == '}') return ++p_, true;
                for (;;) {
                    space();
                    std::string key;
                    if (!string(key)) return false;
                    space();
                    if (p_ == end_ || *p_++ != ':') return false;
                    Node member;
                    if (!value(member, depth + 1)) return false;
                    node.members.push_back({std::move(key), std::move(member)});
                    space();
                    if (p_ == end_) return false;
                    if (*p_ == '}') return ++p_, true;
                    if (*p_++ != ',') return false;
                }
            }
            case '[': {
                node.kind = Node::Kind::array;
                ++p_;
                space();
                if (p_ != end_ && *p_ == ']') return ++p_, true;
                for (;;) {
                    // Parses straight into the new element. The reference stays good during the
                    // call, because the nested parse adds only to that element's own vectors.
                    if (!value(node.items.emplace_back(), depth + 1)) return false;
                    space();
                    if (p_ == end_) return false;
                    if (*p_ == ']') return ++p_, true;
                    if (*p_++ != ',') return false;
                }
            }
            case 't':
                node.kind = Node::Kind::boolean;
                return literal("true");
            case 'f':
                node.kind = Node::Kind::boolean;
                return literal("false");
            case 'n':
                return literal("null");
            default:
                return number(node);
        }
    }
};

// Converts a number's digits to T, or gives nothing. Integer types accept only integral text,
// while floating-point types accept both, so a real stored as 3 still decodes.
template <class T>
std::optional<T> parseNumber(const Node& node) {
    if constexpr (std::is_integral_v<T>) {
        if (node.kind != Node::Kind::integer) return std::nullopt;
    } else if (node.kind != Node::Kind::integer && node.kind != Node::Kind::number) {
        return std::nullopt;
    }
    T out{};
    const char* first = node.text.data();
    const char* last = first + node.text.size();
    auto [end, ec] = std::from_chars(first, last, out);
    // The whole text must be used and fit T: 9223372036854775808 is one too large for int64 and
    // fails, as does "-1" for an unsigned type.
    if (ec != std::errc() || end != last) return std::nullopt;
    if constexpr (std::is_floating_point_v<T>)
        if (!std::isfinite(out)) return std::nullopt;
    return out;
}

// Turns Node trees into field values, moving texts out of the nodes, so a tree can be decoded only
// once. It holds references to the asset maker and zone, which must outlive it.
struct Decoder {
    const std::function<Asset(AssetContent)>& asset;
    const RecordZoneID& zone;

    // Tag and JSON kind must agree. A mismatch, a missing member or an undecodable text falls
    // through to the nullopt at the end.
    std::optional<FieldValue> scalar(std::string_view tag, Node& v) const {
        if (tag == "s" && v.kind == Node::Kind::string) return FieldValue(std::move(v.text));
        if (tag == "i")
            if (auto n = parseNumber<std::int64_t>(v)) return FieldValue(*n);
        if (tag == "d")
            if (auto n = parseNumber<double>(v)) return FieldValue(*n);
        if (tag == "t")
            if (auto n = parseNumber<double>(v)) return FieldValue(Date::fromReference(*n));
        if (tag == "y" && v.kind == Node::Kind::string) {
            auto bytes = base64::decode(v.text);
            if (bytes) return FieldValue(std::move(*bytes));
        }
        if (tag == "r" && v.kind == Node::Kind::object) {
            const std::string* name = v.string("name");
            const Node* action = v.member("action");
            auto code = action ? parseNumber<std::int64_t>(*action) : std::nullopt;
            if (name && code)
                return FieldValue(
                    Reference{RecordID{*name, zone}, *code == 1 ? Reference::Action::deleteSelf
                                                                : Reference::Action::none});
        }
        if (tag == "a" && v.kind == Node::Kind::object) {
            const std::string* sha256 = v.string("sha256");
            const Node* size = v.member("size");
            auto bytes = size ? parseNumber<std::uint64_t>(*size) : std::nullopt;
            // The decoder knows only hash and size; the caller's function makes the Asset from
            // them.
            if (sha256 && bytes) return FieldValue(asset(AssetContent{*sha256, *bytes}));
        }
        return std::nullopt;
    }

    template <class T>
    std::optional<FieldValue> list(std::string_view tag, std::vector<Node>& items) const {
        std::vector<T> out;
        out.reserve(items.size());
        for (auto& item : items) {
            auto value = scalar(tag, item);
            // One bad item fails the whole list, so a list is never shortened silently. The type
            // test keeps std::get from throwing if tag and T should disagree.
            if (!value || !std::holds_alternative<T>(*value)) return std::nullopt;
            out.push_back(std::get<T>(std::move(*value)));
        }
        return FieldValue(List(std::move(out)));
    }

    std::optional<FieldValue> value(Node& field) const {
        if (field.kind != Node::Kind::object) return std::nullopt;
        const std::string* found = field.string("t");
        Node* v = field.member("v");
        if (!found || !v) return std::nullopt;
        const std::string tag = *found;
        if (tag != "l") return scalar(tag, *v);
        if (v->kind != Node::Kind::object) return std::nullopt;
        // The element tag is stored apart from the items, so an empty list keeps its element type.
        // "l" is not accepted as an element tag, so lists do not nest.
        const std::string* et = v->string("et");
        Node* items = v->member("v");
        if (!et || !items || items->kind != Node::Kind::array) return std::nullopt;
        if (*et == "s") return list<std::string>(*et, items->items);
        if (*et == "i") return list<std::int64_t>(*et, items->items);
        if (*et == "d") return list<double>(*et, items->items);
        if (*et == "t") return list<Date>(*et, items->items);
        if (*et == "y") return list<Bytes>(*et, items->items);
        if (*et == "r") return list<Reference>(*et, items->items);
        if (*et == "a") return list<Asset>(*et, items->items);
        return std::nullopt;
    }
};

}  // namespace

// Stops at the first field with a bad value and returns no partial text. No fields at all gives
// "{}".
Result<std::string> encodeFields(const Fields& fields) {
    json object = json::object();
    Encoder encoder;
    for (const auto& [key, value] : fields) {
        FieldType type = fieldType(value);
        json encoded;
        if (const auto* list = std::get_if<List>(&value)) {
            json items = json::array();
            std::visit(
                [&](const auto& l) {
                    for (const auto& e : l) items.push_back(encoder.scalar(e));
                },
                *list);
            // A list holding the string "a" becomes {"t":"l","v":{"et":"s","v":["a"]}}.
            encoded = {{"t", "l"}, {"v", {{"et", tagOf(type.kind)}, {"v", std::move(items)}}}};
        } else {
            encoded = {{"t", tagOf(type.kind)},
                       {"v", std::visit(
                                 [&](const auto& v) -> json {
                                     // The lambda is compiled for each alternative, and Encoder
                                     // has no overload for List. Lists took the branch above, so
                                     // this null is not reached.
                                     if constexpr (std::is_same_v<std::decay_t<decltype(v)>, List>)
                                         return nullptr;
                                     else
                                         return encoder.scalar(v);
                                 },
                                 value)}};
        }
        // Tested after each field, so that the message names the field that cleared ok.
        if (!encoder.ok)
            return fail(CloudErrorCode::invalidArguments,
                        fmt::format("Invalid value for field '{}': not UTF-8 text, a finite number "
                                    "or an uploaded asset",
                                    key));
        object[key] = std::move(encoded);
    }
    return object.dump();
}

// All or nothing: damaged JSON, an outer value that is not an object, or one undecodable field
// gives nullopt and not the fields read so far.
std::optional<Fields> decodeFields(std::string_view text,
                                   const std::function<Asset(AssetContent)>& asset,
                                   const RecordZoneID& zone) {
    auto object = Reader(text).document();
    if (!object || object->kind != Node::Kind::object) return std::nullopt;
    Decoder decoder{asset, zone};
    Fields fields;
    for (auto& [key, field] : object->members) {
        auto value = decoder.value(field);
        if (!value) return std::nullopt;
        // If a key appears twice, the later value wins here, unlike Node::member, which takes the
        // first.
        fields.insert_or_assign(std::move(key), std::move(*value));
    }
    return fields;
}

// The prefix keeps types apart, so the string "1" gives "s:1" and the integer 1 gives "i:1". A
// bool shares the integer form, matching how it is stored. Reals, bytes, assets and lists have no
// such text and give nullopt.
std::optional<std::string> indexText(const FieldValue& value) {
    if (const auto* s = std::get_if<std::string>(&value)) return "s:" + *s;
    if (const auto* i = std::get_if<std::int64_t>(&value)) return "i:" + std::to_string(*i);
    if (const auto* b = std::get_if<bool>(&value)) return std::string(*b ? "i:1" : "i:0");
    if (const auto* d = std::get_if<Date>(&value))
        return fmt::format("t:{}", d->secondsSinceReferenceDate);
    // Uses the record name alone, so references to equal names in different zones give the same
    // text.
    if (const auto* r = std::get_if<Reference>(&value)) return "r:" + r->recordID.recordName;
    return std::nullopt;
}

}  // namespace platform::cloud::server
