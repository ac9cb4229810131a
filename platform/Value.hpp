// The dynamically typed value of notifications' user info and of the user
// defaults: string, integer, real, Boolean, data, date, URL, and lists and
// maps of them. A Boolean never turns into a number, nor back.
#pragma once

#include "platform/Date.hpp"
#include "platform/URL.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform {

struct Value;
using ValueArray = std::vector<Value>;
using ValueMap = std::map<std::string, Value>;
using Data = std::vector<std::uint8_t>;

struct Value {
    using Storage =
        std::variant<std::string, std::int64_t, double, bool, Data, Date, URL, ValueArray, ValueMap>;
    Storage storage;

    Value() : storage(std::string{}) {}
    Value(std::string s) : storage(std::move(s)) {}
    Value(const char* s) : storage(std::string(s)) {}
    Value(std::int64_t i) : storage(i) {}
    Value(int i) : storage(std::int64_t{i}) {}
    Value(double d) : storage(d) {}
    Value(bool b) : storage(b) {}
    Value(Data d) : storage(std::move(d)) {}
    Value(Date d) : storage(d) {}
    Value(URL u) : storage(std::move(u)) {}
    Value(ValueArray a) : storage(std::move(a)) {}
    Value(ValueMap m) : storage(std::move(m)) {}

    template <class T>
    bool is() const { return std::holds_alternative<T>(storage); }
    template <class T>
    const T* get() const { return std::get_if<T>(&storage); }

    // Typed reads that do not convert between kinds, except that an integer
    // reads as a real.
    std::optional<std::string> string() const;
    std::optional<std::int64_t> integer() const;
    std::optional<double> real() const;
    std::optional<bool> boolean() const;

    bool operator==(const Value& o) const { return storage == o.storage; }
};

}  // namespace platform
