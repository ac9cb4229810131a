// The user's settings as typed values in one JSON file, with fallbacks that
// are never written and per-key change observation. Changes are written soon
// on the defaults' own serial queue, and at once by synchronize() and on
// destruction. Every member is safe from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DispatchQueue.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/Subscription.hpp"
#include "platform/Value.hpp"

namespace platform {

// The closed range a number is kept in when it is read.
template <class T>
struct DefaultsRange {
    T minimum;
    T maximum;
};

// One row of a subsystem's table of defaults keys: the key, what it reads as
// when it is absent, holds another kind or is not a finite number, and for
// numbers the range a stored value is clamped to. T is bool, std::int64_t,
// double or std::string_view (read as std::string).
template <class T>
struct DefaultsKey {
    std::string_view name;
    T defaultValue;
    std::optional<DefaultsRange<T>> range = std::nullopt;

    std::string key() const { return std::string(name); }
};

// A key whose value has no one kind or default (lists, records, data), read
// with object() and the typed reads below.
template <>
struct DefaultsKey<Value> {
    std::string_view name;

    std::string key() const { return std::string(name); }
};

class UserDefaults {
public:
    // Receives the key's new value (nullopt when it has none any more).
    using Observer = std::function<void(const std::optional<Value>&)>;

    // Reads `file` if it exists. A file that is not a JSON object is moved
    // aside with ".bad" and the defaults start empty (see loadProblems()).
    explicit UserDefaults(std::filesystem::path file);
    // Writes pending changes.
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // Paths::config()/"defaults.json": SharedInstance<UserDefaults>, made on
    // first use and never destroyed. A test that replaces it (nullptr: the file
    // at the current XDG location at the next use) leaves references to the
    // old one valid.
    static UserDefaults& standard();
    static std::shared_ptr<UserDefaults> makeSharedInstance();
    static constexpr ReplacedInstance whenReplaced = ReplacedInstance::kept;

    const std::filesystem::path& filePath() const;

    // The stored value, else the registered default.
    std::optional<Value> object(const std::string& key) const;
    void set(const std::string& key, Value value);
    void removeObject(const std::string& key);

    // Conversions as the platform's defaults make them: a number reads as a
    // Boolean (non-zero), a Boolean as 0 or 1, a numeric string as a number.
    // Absent or unconvertible values read as false / 0 / nullopt.
    bool boolForKey(const std::string& key) const;
    std::int64_t integerForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;
    std::optional<std::string> stringForKey(const std::string& key) const;  // numbers as text
    std::optional<Data> dataForKey(const std::string& key) const;
    std::optional<ValueArray> arrayForKey(const std::string& key) const;
    std::optional<ValueMap> dictionaryForKey(const std::string& key) const;

    // The value of a table's key: the stored value when it has the row's kind
    // (an integer counts as a real), else the row's default; numbers clamped
    // to the row's range, NaN and infinities rejected.
    bool value(const DefaultsKey<bool>& entry) const;
    std::int64_t value(const DefaultsKey<std::int64_t>& entry) const;
    double value(const DefaultsKey<double>& entry) const;
    std::string value(const DefaultsKey<std::string_view>& entry) const;

    // Fallbacks for keys without a stored value; they replace earlier
    // registrations of the same keys and are never written to the file.
    void registerDefaults(const ValueMap& defaults);

    // Stored values merged over the registered defaults.
    std::vector<std::string> keys() const;
    ValueMap dictionaryRepresentation() const;

    // Writes pending changes now; true when the file holds them.
    bool synchronize();

    // Calls `callback` with the key's new value whenever what object(key)
    // returns changes: synchronously on the changing thread, or on `queue`.
    Subscription observe(std::string key, Observer callback,
                         std::optional<DispatchQueue> queue = std::nullopt);

    // What went wrong reading the file (one sentence a line); empty when nothing did.
    std::string loadProblems() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace platform
