// UserDefaults keeps its values in memory under one mutex and writes the whole
// file from its serial queue, so writes land in the order the changes were
// made. Observers are called with no lock held.
//
// File format: a JSON object of key -> value. Strings, Booleans, integers and
// finite reals are JSON's own; everything else is an object tagged "$type":
// {"$type":"data","base64":…}, {"$type":"date","seconds":<since 2001>},
// {"$type":"url","path":…,"directory":…} or {"$type":"url","string":…},
// {"$type":"real","value":"nan"|"inf"|"-inf"}, and a dictionary that has a
// "$type" key of its own as {"$type":"dictionary","value":{…}}. A key that is
// not UTF-8 is written under its text (stray bytes as U+FFFD, a number after
// it when another key holds that text) and its bytes in base64 beside the
// dictionary: {"$type":"dictionary","value":{…},"keyBytes":{text: bytes}}, and
// for the file's own keys in its member "$keyBytes" (a key of that name goes
// the same way), so readers without it still read every value.
#include "platform/UserDefaults.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "platform/Base64.hpp"
#include "platform/FileSystem.hpp"
#include "platform/ObserverList.hpp"
#include "platform/PathJSON.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"

namespace platform {

using nlohmann::json;

namespace {

// Marks an object as something other than a plain dictionary. A user dictionary that holds this
// key itself has to be wrapped by encodeMap, or decode would take its entry for a tag.
constexpr const char* typeTag = "$type";
constexpr const char* keyBytesMember = "$keyBytes";
json encode(const Value& value);

// The members under their names' texts: a name that is UTF-8 (and not
// `reserved`) keeps its own, any other takes the first free "text",
// "text 2", … with its bytes under that text in `keyBytes`.
json placeMembers(std::vector<std::pair<std::string, json>> members, json& keyBytes,
                  std::string_view reserved = {}) {
    json object = json::object();
    // An empty `reserved` means that no name is reserved, which is how encodeMap calls it; only
    // the file's top level reserves a name.
    auto isOwnText = [reserved](const std::string& name) {
        return Text::isValidUTF8(name) && (reserved.empty() || name != reserved);
    };
    // Names that are UTF-8 are placed in a first pass, so that a text made up in the second pass
    // cannot take the place of a real key.
    for (auto& [name, value] : members)
        if (isOwnText(name)) object[name] = std::move(value);
    for (auto& [name, value] : members) {
        if (isOwnText(name)) continue;
        const std::string base = pathjson::text(name);
        std::string key = base;
        for (int n = 2; object.contains(key) || key == reserved; ++n)
            key = base + " " + std::to_string(n);
        object[key] = std::move(value);
        keyBytes[key] = base64::encode(
            std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
    }
    return object;
}

// Gives the members placed by placeMembers their names back.
template <class Map>
void restoreNames(Map& map, const json& keyBytes) {
    // A side table of the wrong shape is ignored rather than treated as an error: the members then
    // keep their texts as names and their values stay readable.
    if (!keyBytes.is_object()) return;
    for (const auto& [key, bytes] : keyBytes.items()) {
        if (!bytes.is_string()) continue;
        const auto name = base64::decode(bytes.template get<std::string>());
        // An entry whose bytes do not decode, or whose key is not in this map, yields an empty
        // node and is skipped. load() relies on this, as it passes the same table for `values` and
        // `unreadable` and a key sits in one of them.
        auto member = name ? map.extract(key) : typename Map::node_type{};
        if (!member) continue;
        // A map key cannot be changed in place; taking the node out allows it, and moves the value
        // along without copying it.
        member.key() = std::string(name->begin(), name->end());
        map.insert(std::move(member));
    }
}

// Recurses with encode() for nested values. Most maps come out as a plain object; the tagged form
// is used only when a plain one could not be read back.
json encodeMap(const ValueMap& map) {
    std::vector<std::pair<std::string, json>> members;
    for (const auto& [k, v] : map) members.emplace_back(k, encode(v));
    json keyBytes = json::object();
    json object = placeMembers(std::move(members), keyBytes);
    // A map {"$type": "x"} must not be written bare, since decode would look for a tag "x" and
    // refuse it. It becomes {"$type":"dictionary","value":{"$type":"x"}}, and decodeTagged hands
    // the inner object straight to decodeMap, which gives "$type" no special meaning.
    if (keyBytes.empty() && !map.contains(typeTag)) return object;
    json tagged{{typeTag, "dictionary"}, {"value", std::move(object)}};
    if (!keyBytes.empty()) tagged["keyBytes"] = std::move(keyBytes);
    return tagged;
}

// Picks the JSON form by the alternative the variant holds. An alternative added to Value::Storage
// needs an overload here and a matching way back in decode or decodeTagged, or it will not survive
// a restart.
json encode(const Value& value) {
    struct Visitor {
        json operator()(const std::string& s) const {
            if (Text::isValidUTF8(s)) return s;
            // A path or name that is not UTF-8: its text, and its bytes beside it.
            json text{{typeTag, "text"}};
            pathjson::put(text, "text", s);
            return text;
        }
        json operator()(std::int64_t i) const { return i; }
        json operator()(double d) const {
            // JSON has no notation for NaN or the infinities, so those go out as tagged words. A
            // finite real stays a real through the file, because the library prints 3.0 as "3.0"
            // and not as "3".
            if (std::isfinite(d)) return d;
            return {{typeTag, "real"}, {"value", std::isnan(d) ? "nan" : d > 0 ? "inf" : "-inf"}};
        }
        json operator()(bool b) const { return b; }
        json operator()(const Data& d) const {
            return {{typeTag, "data"}, {"base64", base64::encode(d)}};
        }
        json operator()(const Date& d) const {
            return {{typeTag, "date"}, {"seconds", d.secondsSinceReferenceDate}};
        }
        json operator()(const URL& u) const {
            // A file URL is stored by its path, together with the directory flag that URL::fileURL
            // needs to rebuild it; other URLs are stored as their text.
            if (u.isFileURL()) {
                json url{{typeTag, "url"}, {"directory", u.hasDirectoryPath()}};
                pathjson::put(url, "path", u.path());
                return url;
            }
            return {{typeTag, "url"}, {"string", u.absoluteString()}};
        }
        json operator()(const ValueArray& a) const {
            json array = json::array();
            for (const auto& v : a) array.push_back(encode(v));
            return array;
        }
        json operator()(const ValueMap& m) const { return encodeMap(m); }
    };
    return std::visit(Visitor{}, value.storage);
}

std::optional<Value> decode(const json& j);

// Fails as a whole when one member cannot be decoded. Returning the rest would lose that member at
// the next write, whereas a failure makes load() keep the complete JSON value.
std::optional<ValueMap> decodeMap(const json& object) {
    ValueMap map;
    for (const auto& [k, v] : object.items()) {
        auto value = decode(v);
        if (!value) return std::nullopt;
        map.emplace(k, std::move(*value));
    }
    return map;
}

// Reads the objects that encode() tags. A missing member, a member of the wrong type or an unknown
// tag falls through to the nullopt at the end.
std::optional<Value> decodeTagged(const std::string& tag, const json& j) {
    if (tag == "data") {
        auto text = j.find("base64");
        if (text == j.end() || !text->is_string()) return std::nullopt;
        if (auto data = base64::decode(text->get_ref<const std::string&>())) return Value(*data);
    } else if (tag == "date") {
        auto seconds = j.find("seconds");
        // Accepts whole numbers as well as reals, so 5 and 5.0 give the same date.
        if (seconds != j.end() && seconds->is_number())
            return Value(Date::fromReference(seconds->get<double>()));
    } else if (tag == "url") {
        // The path form is tried first and the "string" form only when there is no readable path,
        // matching the two shapes encode() writes. A missing directory flag reads as false.
        if (auto path = pathjson::get(j, "path")) {
            auto directory = j.find("directory");
            bool isDirectory =
                directory != j.end() && directory->is_boolean() && directory->get<bool>();
            return Value(URL::fileURL(*path, isDirectory));
        }
        auto text = j.find("string");
        if (text != j.end() && text->is_string()) {
            const auto& s = text->get_ref<const std::string&>();
            if (s.empty()) return Value(URL{});
            if (auto url = URL::fromString(s)) return Value(*url);
        }
    } else if (tag == "text") {
        if (auto text = pathjson::get(j, "text")) return Value(std::move(*text));
    } else if (tag == "real") {
        auto text = j.find("value");
        if (text != j.end() && text->is_string()) {
            const auto& s = text->get_ref<const std::string&>();
            if (s == "nan") return Value(std::numeric_limits<double>::quiet_NaN());
            if (s == "inf") return Value(std::numeric_limits<double>::infinity());
            if (s == "-inf") return Value(-std::numeric_limits<double>::infinity());
        }
    } else if (tag == "dictionary") {
        auto inner = j.find("value");
        if (inner != j.end() && inner->is_object()) {
            if (auto map = decodeMap(*inner)) {
                // Names are restored after the members are decoded, because "keyBytes" refers to
                // them by the texts they have in the file.
                if (auto bytes = j.find("keyBytes"); bytes != j.end()) restoreNames(*map, *bytes);
                return Value(std::move(*map));
            }
        }
    }
    return std::nullopt;
}

// nullopt for JSON that this format cannot have written (null, unknown tags,
// integers beyond 64 bits); such values are kept in the file as they are.
std::optional<Value> decode(const json& j) {
    switch (j.type()) {
        case json::value_t::string:
            return Value(j.get<std::string>());
        case json::value_t::boolean:
            return Value(j.get<bool>());
        case json::value_t::number_integer:
            return Value(j.get<std::int64_t>());
        // The parser gives non-negative integers this type and negative ones number_integer, so an
        // ordinary 5 arrives here. Values up to 9223372036854775807 fit the signed type; one more
        // is refused instead of wrapping to a negative number.
        case json::value_t::number_unsigned: {
            auto u = j.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return std::nullopt;
            return Value(static_cast<std::int64_t>(u));
        }
        case json::value_t::number_float:
            return Value(j.get<double>());
        case json::value_t::array: {
            ValueArray array;
            array.reserve(j.size());
            for (const auto& element : j) {
                auto value = decode(element);
                // One element that cannot be decoded rejects the whole list, for the same reason
                // as in decodeMap: a shortened list would replace the full one in the file.
                if (!value) return std::nullopt;
                array.push_back(std::move(*value));
            }
            return Value(std::move(array));
        }
        case json::value_t::object: {
            auto tag = j.find(typeTag);
            if (tag != j.end()) {
                // A "$type" that is not a string cannot come from encodeMap, which wraps
                // dictionaries having such a key, so the object is refused and not read as a
                // dictionary.
                if (!tag->is_string()) return std::nullopt;
                return decodeTagged(tag->get_ref<const std::string&>(), j);
            }
            if (auto map = decodeMap(j)) return Value(std::move(*map));
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

// Accepts a text only when the number takes up all of it: "2.5" gives 2.5, while "2.5 cm" and "
// 2.5" give nothing. from_chars ignores the locale, so the decimal sign is a point everywhere.
std::optional<double> numberFromText(const std::string& text) {
    double d = 0;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, d);
    if (ec != std::errc{} || p != end || text.empty()) return std::nullopt;
    return d;
}

// Whole text or nothing, like numberFromText. "1e3" and "2.5" stop before the end and fail here,
// which lets integerForKey try them as reals.
std::optional<std::int64_t> integerFromText(const std::string& text) {
    std::int64_t i = 0;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, i);
    if (ec == std::errc{} && p == end && !text.empty()) return i;
    return std::nullopt;
}

// Rounds toward zero and saturates: 3.9 gives 3, -3.9 gives -3, 1e30 gives the largest integer and
// NaN gives 0. The bounds come first because casting a double outside the target's range is
// undefined.
std::int64_t truncateToInteger(double d) {
    if (std::isnan(d)) return 0;
    constexpr double limit = 9223372036854775807.0;  // rounds to 2^63
    // The comparison includes the limit itself: 2^63 is one more than the largest std::int64_t,
    // and no double lies exactly on that largest value.
    if (d >= limit) return std::numeric_limits<std::int64_t>::max();
    if (d <= -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}

std::string lowercase(std::string s) {
    // The cast to unsigned char is required, since std::tolower is undefined for negative values
    // other than EOF and bytes above 127 may be negative as char.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

using Observers = ObserverList<std::optional<Value>>;
using Delivery = std::pair<Observers::Entries, std::optional<Value>>;

}  // namespace

// Shared and separate from UserDefaults so that a queued write can hold it and still run after the
// UserDefaults object is gone. `mutex` guards the values and flags below; `file` is set once
// during construction and read without it.
struct UserDefaults::State : std::enable_shared_from_this<State> {
    std::filesystem::path file;
    DispatchQueue queue{"platform.UserDefaults", QoS::utility};

    mutable std::mutex mutex;
    ValueMap values;
    // Looked up only when `values` lacks the key. writeNow() leaves these out, which is what keeps
    // fallbacks out of the file.
    ValueMap registered;
    std::map<std::string, json> unreadable;  // written back unchanged
    Observers observers;                     // taken under `mutex` where a change is made
    // True while memory holds changes that the file does not; a failed write sets it again.
    bool dirty = false;
    // True from the moment a write is due on the queue until that write starts, so a burst of
    // changes shares one job.
    bool writeScheduled = false;
    bool writeBlocked = false;  // the file exists but could not be read: never replace it
    std::string problems;

    // The caller must hold `mutex`. It returns a copy, so the result stays valid once the lock is
    // released. Keys in `unreadable` count as absent here and fall back to the registered default.
    std::optional<Value> effective(const std::string& key) const {
        if (auto it = values.find(key); it != values.end()) return it->second;
        if (auto it = registered.find(key); it != registered.end()) return it->second;
        return std::nullopt;
    }

    Observers::Entries observersOf(const std::string& key) const {
        return observers.select([&key](const std::string& observed) { return observed == key; });
    }

    void addProblem(std::string text) {
        if (!problems.empty()) problems += '\n';
        problems += std::move(text);
    }

    // Runs from the constructor before the state is shared, hence without the lock. It leaves
    // `dirty` false, so reading a file does not by itself cause it to be rewritten.
    void load() {
        auto contents = FileSystem::readJSON(file);
        if (!contents) {
            const auto& error = contents.error();
            // No file yet is the normal first start: nothing to report, and writing stays allowed.
            if (error.kind == FileError::Kind::system && error.code == ENOENT) return;
            // The damaged file has already been moved away, so a later write creates a new one and
            // destroys nothing. Any other failure leaves the file in place and blocks writing
            // instead.
            if (error.kind == FileError::Kind::invalidJSON && error.movedTo) {
                addProblem(fmt::format("The defaults could not be read: {}. They start empty.",
                                       error.description()));
            } else {
                writeBlocked = true;
                addProblem(fmt::format(
                    "The defaults could not be read: {}. They start empty and changes are not "
                    "saved, so the file stays as it is.",
                    error.description()));
            }
            return;
        }
        if (!contents->is_object()) {
            if (auto moved = FileSystem::moveAsideAsBad(file)) {
                addProblem(fmt::format(
                    "The defaults file \"{}\" does not hold a JSON object; it was moved aside to "
                    "\"{}\". The defaults start empty.",
                    file.string(), moved->string()));
            } else {
                writeBlocked = true;
                addProblem(fmt::format(
                    "The defaults file \"{}\" does not hold a JSON object and {}. The defaults "
                    "start empty and changes are not saved.",
                    file.string(), moved.error().description()));
            }
            return;
        }
        const auto keyBytes = contents->find(keyBytesMember);
        // Only an object counts as the side table. A "$keyBytes" member of another type is loaded
        // as an ordinary default, and placeMembers gives it a different text when it is next
        // written.
        const bool hasKeyBytes = keyBytes != contents->end() && keyBytes->is_object();
        for (const auto& [key, encoded] : contents->items()) {
            if (hasKeyBytes && key == keyBytesMember) continue;
            if (auto value = decode(encoded)) {
                values.emplace(key, std::move(*value));
            } else {
                unreadable.emplace(key, encoded);
                addProblem(fmt::format(
                    "The value of the default \"{}\" in \"{}\" could not be read; it is kept in "
                    "the file as it is.",
                    key, file.string()));
            }
        }
        // Done after the loop because the table may concern keys in either map; `values` and
        // `unreadable` must both have their real names before lookups and the next write.
        if (hasKeyBytes) {
            restoreNames(values, *keyBytes);
            restoreNames(unreadable, *keyBytes);
        }
    }

    // Runs on `queue`, so writes happen one at a time and in order.
    bool writeNow() {
        std::unique_lock lock(mutex);
        // Cleared under the lock before the values are collected. A change made after this point
        // therefore schedules a new write, and one made before it is included in this write.
        writeScheduled = false;
        // Lets synchronize() succeed at once when a queued job has already written the changes.
        if (!dirty) return true;
        if (writeBlocked) return false;
        std::vector<std::pair<std::string, json>> members;
        for (const auto& [key, value] : values) members.emplace_back(key, encode(value));
        // Entries that could not be decoded go back in beside the decoded ones; leaving them out
        // would delete them from the file.
        for (const auto& [key, raw] : unreadable) members.emplace_back(key, raw);
        json keyBytes = json::object();
        json document = placeMembers(std::move(members), keyBytes, keyBytesMember);
        if (!keyBytes.empty()) document[keyBytesMember] = std::move(keyBytes);
        // Reset before unlocking, so that a change made during the disk work sets it again and is
        // not mistaken for part of this snapshot. Serializing and writing without the lock keeps
        // readers from waiting on the disk.
        dirty = false;
        lock.unlock();

        // A string that is not UTF-8 is written with replacement characters
        // rather than blocking every later write.
        std::string text = document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
        // The values hold the user's paths: the file is the user's only.
        FileSystem::restrictToOwner(file);
        bool ok = FileSystem::createDirectories(file.parent_path()).has_value() &&
                  FileSystem::writeAtomically(file, text, 0600).has_value();
        if (!ok) {
            lock.lock();
            // Nothing is scheduled here: the retry comes with the next change or the next
            // synchronize(), the destructor's call included.
            dirty = true;
        }
        return ok;
    }

    // Called with the mutex held after a change; returns whether the caller
    // must schedule a write once it has unlocked.
    bool markDirty() {
        dirty = true;
        if (writeScheduled) return false;
        writeScheduled = true;
        return true;
    }

    void scheduleWrite() {
        // The closure holds a shared pointer, so the state outlives its UserDefaults until the
        // write has run.
        queue.async([self = shared_from_this()] { self->writeNow(); });
    }

    static void deliver(const Delivery& delivery) {
        Observers::deliver(delivery.first, delivery.second);
    }

    // Applies `change` to the stored values and tells observers of `key` when
    // the effective value changed.
    template <class Change>
    void change(const std::string& key, Change&& apply) {
        // Stays empty unless the effective value changes, in which case it carries the observers
        // and the new value out of the locked block.
        Delivery delivery;
        bool schedule = false;
        {
            std::lock_guard lock(mutex);
            auto before = effective(key);
            // `apply` runs with the mutex held and returns whether it changed anything; on false
            // there is neither a write nor a notification. It must not call public members that
            // take the mutex, which is not recursive.
            if (!apply()) return;
            schedule = markDirty();
            auto after = effective(key);
            // Compares what object() would return, not what is stored. Removing a stored 5 over a
            // registered 5 is written to the file but not announced; over a registered 3,
            // observers receive 3. The observers are picked under the same lock as the change.
            if (before != after) delivery = {observersOf(key), std::move(after)};
        }
        if (schedule) scheduleWrite();
        // Runs after unlocking, so an observer may read or set defaults itself without deadlocking
        // on the mutex.
        deliver(delivery);
    }
};

UserDefaults::UserDefaults(std::filesystem::path file) : state_(std::make_shared<State>()) {
    state_->file = std::move(file);
    state_->load();
}

UserDefaults::~UserDefaults() {
    synchronize();
}

UserDefaults& UserDefaults::standard() {
    return SharedInstance<UserDefaults>::get();
}

std::shared_ptr<UserDefaults> UserDefaults::makeSharedInstance() {
    return std::make_shared<UserDefaults>(Paths::config() / "defaults.json");
}

const std::filesystem::path& UserDefaults::filePath() const {
    return state_->file;
}

std::optional<Value> UserDefaults::object(const std::string& key) const {
    std::lock_guard lock(state_->mutex);
    return state_->effective(key);
}

void UserDefaults::set(const std::string& key, Value value) {
    auto& s = *state_;
    s.change(key, [&] {
        // A new value replaces an entry that could not be read. Without this, both would be handed
        // to writeNow() under the same key.
        s.unreadable.erase(key);
        // Passes a copy, because `value` is still needed below when the key already exists.
        auto [it, inserted] = s.values.try_emplace(key, value);
        if (inserted) return true;
        if (it->second == value) return false;
        it->second = std::move(value);
        return true;
    });
}

void UserDefaults::removeObject(const std::string& key) {
    auto& s = *state_;
    // Adding the two counts makes both erasures run; with || the second would be skipped once the
    // first had removed something.
    s.change(key, [&] { return s.values.erase(key) + s.unreadable.erase(key) > 0; });
}

bool UserDefaults::boolForKey(const std::string& key) const {
    auto v = object(key);
    if (!v) return false;
    if (auto b = v->get<bool>()) return *b;
    if (auto i = v->get<std::int64_t>()) return *i != 0;
    // NaN compares unequal to 0.0, so without the extra test it would read as true.
    if (auto d = v->get<double>()) return !std::isnan(*d) && *d != 0.0;
    if (auto s = v->get<std::string>()) {
        auto text = lowercase(*s);
        if (text == "true" || text == "yes") return true;
        if (auto n = numberFromText(text)) return *n != 0.0;
    }
    return false;
}

std::int64_t UserDefaults::integerForKey(const std::string& key) const {
    auto v = object(key);
    if (!v) return 0;
    if (auto i = v->get<std::int64_t>()) return *i;
    if (auto d = v->get<double>()) return truncateToInteger(*d);
    if (auto b = v->get<bool>()) return *b ? 1 : 0;
    if (auto s = v->get<std::string>()) {
        // Tries the exact integer first, since a double cannot hold all 64-bit values. "3.9" then
        // goes through the real and gives 3, and "9223372036854775808" saturates at the largest
        // integer.
        if (auto i = integerFromText(*s)) return *i;
        if (auto n = numberFromText(*s)) return truncateToInteger(*n);
    }
    return 0;
}

double UserDefaults::doubleForKey(const std::string& key) const {
    auto v = object(key);
    if (!v) return 0.0;
    if (auto d = v->real()) return *d;
    if (auto b = v->get<bool>()) return *b ? 1.0 : 0.0;
    if (auto s = v->get<std::string>()) return numberFromText(*s).value_or(0.0);
    return 0.0;
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
    auto v = object(key);
    if (!v) return std::nullopt;
    if (auto s = v->get<std::string>()) return *s;
    if (auto i = v->get<std::int64_t>()) return fmt::format("{}", *i);
    if (auto d = v->get<double>()) return fmt::format("{}", *d);
    if (auto b = v->get<bool>()) return *b ? "1" : "0";
    return std::nullopt;
}

std::optional<Data> UserDefaults::dataForKey(const std::string& key) const {
    auto v = object(key);
    if (v && v->is<Data>()) return *v->get<Data>();
    return std::nullopt;
}

std::optional<ValueArray> UserDefaults::arrayForKey(const std::string& key) const {
    auto v = object(key);
    if (v && v->is<ValueArray>()) return *v->get<ValueArray>();
    return std::nullopt;
}

std::optional<ValueMap> UserDefaults::dictionaryForKey(const std::string& key) const {
    auto v = object(key);
    if (v && v->is<ValueMap>()) return *v->get<ValueMap>();
    return std::nullopt;
}

namespace {

template <class T>
T clamped(T value, const std::optional<DefaultsRange<T>>& range) {
    // std::clamp requires minimum <= maximum, so a row's range must be given in that order. For a
    // range of 1 to 10, a stored 50 reads as 10.
    return range ? std::clamp(value, range->minimum, range->maximum) : value;
}

}  // namespace

bool UserDefaults::value(const DefaultsKey<bool>& entry) const {
    const auto stored = object(entry.key());
    return stored ? stored->boolean().value_or(entry.defaultValue) : entry.defaultValue;
}

std::int64_t UserDefaults::value(const DefaultsKey<std::int64_t>& entry) const {
    const auto stored = object(entry.key());
    const auto number = stored ? stored->integer() : std::nullopt;
    // Only a stored number is clamped; the row's default is returned as it stands. A stored real
    // such as 3.0 is of another kind and gives the default.
    return number ? clamped(*number, entry.range) : entry.defaultValue;
}

double UserDefaults::value(const DefaultsKey<double>& entry) const {
    const auto stored = object(entry.key());
    const auto number = stored ? stored->real() : std::nullopt;
    // The finite check comes before clamping, because std::clamp would let NaN through and turn an
    // infinity into a bound of the range. Both read as the default instead.
    return number && std::isfinite(*number) ? clamped(*number, entry.range) : entry.defaultValue;
}

std::string UserDefaults::value(const DefaultsKey<std::string_view>& entry) const {
    const auto stored = object(entry.key());
    const auto text = stored ? stored->string() : std::nullopt;
    return text ? *text : std::string(entry.defaultValue);
}

void UserDefaults::registerDefaults(const ValueMap& defaults) {
    auto& s = *state_;
    std::vector<Delivery> deliveries;
    {
        // One lock covers the whole batch, so other threads see either none or all of the new
        // fallbacks. Deliveries are collected and sent after it is released.
        std::lock_guard lock(s.mutex);
        for (const auto& [key, value] : defaults) {
            auto before = s.effective(key);
            s.registered.insert_or_assign(key, value);
            auto after = s.effective(key);
            // A key with a stored value keeps its effective value: with 5 stored, registering 3
            // notifies nobody.
            if (before != after) deliveries.emplace_back(s.observersOf(key), std::move(after));
        }
    }
    for (const auto& d : deliveries) State::deliver(d);
}

std::vector<std::string> UserDefaults::keys() const {
    std::lock_guard lock(state_->mutex);
    std::vector<std::string> result;
    for (const auto& [key, _] : state_->values) result.push_back(key);
    for (const auto& [key, _] : state_->registered)
        if (!state_->values.contains(key)) result.push_back(key);
    // Each map is sorted, but the registered keys were appended after the stored ones, so the
    // joined list has to be sorted again.
    std::sort(result.begin(), result.end());
    return result;
}

ValueMap UserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(state_->mutex);
    ValueMap result = state_->values;
    // try_emplace leaves existing entries alone, which gives stored values precedence over
    // registered ones.
    for (const auto& [key, value] : state_->registered) result.try_emplace(key, value);
    return result;
}

bool UserDefaults::synchronize() {
    bool ok = false;
    auto state = state_;
    // Goes through the serial queue so that writes queued earlier finish first and two writes
    // cannot overlap. It blocks the calling thread until the write is done, so the captured
    // references stay valid.
    state->queue.sync([&] { ok = state->writeNow(); });
    return ok;
}

Subscription UserDefaults::observe(std::string key, Observer callback,
                                   std::optional<DispatchQueue> queue) {
    return state_->observers.add(std::move(key), std::move(callback), std::move(queue));
}

std::string UserDefaults::loadProblems() const {
    std::lock_guard lock(state_->mutex);
    return state_->problems;
}

}  // namespace platform
