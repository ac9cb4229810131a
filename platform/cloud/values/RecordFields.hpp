// A record type's fields listed once, as a constant table from which its
// reader and writer run. Each entry is a key as stored with two functions on
// the value; `field<member, codec>(key)` makes the usual entry from a member
// and a codec, and a type writes an entry by hand where a rule reaches across
// its members. A codec reads into the member only when the record holds a
// value it accepts, so an absent or mistyped key leaves the member as the
// reader made it (its initialiser, or a fallback set before the table runs);
// its writer sets, removes or leaves the key, as its name says. Constant
// tables and pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/cloud/values/FieldValue.hpp"
#include "platform/cloud/values/Record.hpp"

namespace platform::cloud {

template <class T>
struct FieldCodec {
    using Value = T;
    void (*read)(const Record& record, std::string_view key, T& member);
    void (*write)(Record& record, std::string_view key, const T& member);
};

template <class Owner>
struct RecordField {
    std::string_view key;
    void (*read)(const Record& record, std::string_view key, Owner& value);
    void (*write)(Record& record, std::string_view key, const Owner& value);
};

namespace detail {
template <class Member>
struct MemberPointer;
template <class Owner, class T>
struct MemberPointer<T Owner::*> {
    using OwnerType = Owner;
    using Type = T;
};
template <class T>
struct Unwrapped {
    using Type = T;
};
template <class T>
struct Unwrapped<std::optional<T>> {
    using Type = T;
};
}  // namespace detail

// The entry for `member` under `key`, read and written by `codec`.
template <auto member, const auto& codec>
constexpr auto field(std::string_view key) {
    using Pointer = detail::MemberPointer<decltype(member)>;
    using Owner = typename Pointer::OwnerType;
    static_assert(std::is_same_v<typename Pointer::Type,
                                 typename std::remove_cvref_t<decltype(codec)>::Value>,
                  "the codec is for another kind of member");
    return RecordField<Owner>{key,
                              [](const Record& record, std::string_view k, Owner& value) {
                                  codec.read(record, k, value.*member);
                              },
                              [](Record& record, std::string_view k, const Owner& value) {
                                  codec.write(record, k, value.*member);
                              }};
}

// What a writer does with a field's key for one value.
enum class KeyRule { write, leave, remove };

// As above, with `rule(value)`, a function of the whole value, telling
// whether the codec writes the key, or the key is left as the record holds it
// or removed.
template <auto member, const auto& codec, auto rule>
constexpr auto field(std::string_view key) {
    using Owner = typename detail::MemberPointer<decltype(member)>::OwnerType;
    auto entry = field<member, codec>(key);
    entry.write = [](Record& record, std::string_view k, const Owner& value) {
        switch (rule(value)) {
            case KeyRule::write:
                codec.write(record, k, value.*member);
                break;
            case KeyRule::leave:
                break;
            case KeyRule::remove:
                record.remove(std::string(k));
                break;
        }
    };
    return entry;
}

template <class Owner, std::size_t count>
void readFields(const RecordField<Owner> (&fields)[count], const Record& record, Owner& value) {
    for (const auto& entry : fields) entry.read(record, entry.key, value);
}

template <class Owner, std::size_t count>
void writeFields(const RecordField<Owner> (&fields)[count], const Owner& value, Record& record) {
    for (const auto& entry : fields) entry.write(record, entry.key, value);
}

namespace codec {

// A value of one of the record's own kinds, read when the key holds that kind
// and always written.
template <class T>
inline constexpr FieldCodec<T> value{[](const Record& record, std::string_view key, T& member) {
                                         if (const auto* stored = record.get<T>(key))
                                             member = *stored;
                                     },
                                     [](Record& record, std::string_view key, const T& member) {
                                         record.set(std::string(key), member);
                                     }};

// As `value`; an absent member removes the key.
template <class T>
inline constexpr FieldCodec<std::optional<T>> optional{
    [](const Record& record, std::string_view key, std::optional<T>& member) {
        if (const auto* stored = record.get<T>(key)) member = *stored;
    },
    [](Record& record, std::string_view key, const std::optional<T>& member) {
        if (member) {
            record.set(std::string(key), *member);
        } else {
            record.remove(std::string(key));
        }
    }};

// As `value`; an absent member leaves the key as the record holds it.
template <class T>
inline constexpr FieldCodec<std::optional<T>> optionalKept{
    optional<T>.read, [](Record& record, std::string_view key, const std::optional<T>& member) {
        if (member) record.set(std::string(key), *member);
    }};

// An enumeration as its stored text: `toText(e)` written, `fromText(text)`
// read (an enumerator, or an optional one where an unknown text leaves the
// member).
template <auto toText, auto fromText>
inline constexpr auto enumText = [] {
    using Parsed = decltype(fromText(std::string_view()));
    using E = typename detail::Unwrapped<Parsed>::Type;
    return FieldCodec<E>{[](const Record& record, std::string_view key, E& member) {
                             const auto* text = record.get<std::string>(key);
                             if (!text) return;
                             if constexpr (std::is_same_v<Parsed, E>) {
                                 member = fromText(*text);
                             } else if (auto parsed = fromText(*text)) {
                                 member = *parsed;
                             }
                         },
                         [](Record& record, std::string_view key, const E& member) {
                             record.set(std::string(key), std::string(toText(member)));
                         }};
}();

// Written as `codec` writes, never read: the reader takes the member from
// elsewhere (the record's name).
template <const auto& codec>
inline constexpr FieldCodec<typename std::remove_cvref_t<decltype(codec)>::Value> writeOnly{
    [](const Record&, std::string_view, typename std::remove_cvref_t<decltype(codec)>::Value&) {},
    codec.write};

}  // namespace codec
}  // namespace platform::cloud
