// The round trip every record type passes, as a typed test suite that each
// record folder instantiates with its cases. A case gives:
//   value()    a value with every field given,
//   stored()   the record as stored files hold that value, built key by key,
//   blank()    the record of the right type and name that the writer fills,
//   read(r)    the type's reader.
// The written fields must equal the stored ones key for key, and the stored
// and the written record must both read back as the value. Header only: one
// test file per test program includes it.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/cloud/values/Record.hpp"

namespace platform::cloud::testing {

// A server handle whose hash is 64 `digit`s: writers keep it as it is, so a
// case needs no file.
inline Asset serverAsset(char digit) {
    return Asset::server(Environment::development, "_owner", {std::string(64, digit), 10}, nullptr);
}

// A record of `type` named `id` holding exactly `fields`.
inline Record recordWith(std::string type, RecordID id,
                         std::initializer_list<std::pair<std::string, FieldValue>> fields) {
    Record record(std::move(type), std::move(id));
    for (const auto& [key, value] : fields) record.set(key, value);
    return record;
}

// The keys present in one record and not the other, or holding other values.
inline std::vector<std::string> differingKeys(const Record& a, const Record& b) {
    std::set<std::string> keys;
    for (const auto& [key, value] : a.fields()) keys.insert(key);
    for (const auto& [key, value] : b.fields()) keys.insert(key);
    std::vector<std::string> differing;
    for (const auto& key : keys) {
        const auto* left = a.get(key);
        const auto* right = b.get(key);
        if (!left || !right || !(*left == *right)) differing.push_back(key);
    }
    return differing;
}

template <class Case>
class RecordRoundTrip : public ::testing::Test {};
TYPED_TEST_SUITE_P(RecordRoundTrip);

TYPED_TEST_P(RecordRoundTrip, WritesExactlyTheStoredFields) {
    auto written = TypeParam::blank();
    TypeParam::value().write(written);
    EXPECT_THAT(differingKeys(written, TypeParam::stored()), ::testing::IsEmpty());
}

// The keys whose values a read value writes differently from `stored`: the
// fields a failed read got wrong, readably.
template <class Case, class Value>
std::string misreadKeys(const std::optional<Value>& read) {
    if (!read) return "not read at all";
    auto rewritten = Case::blank();
    read->write(rewritten);
    std::string keys;
    for (const auto& key : differingKeys(rewritten, Case::stored())) keys += key + " ";
    return "fields read wrong: " + keys;
}

TYPED_TEST_P(RecordRoundTrip, ReadsTheStoredAndTheWrittenRecordAsTheValue) {
    const auto value = TypeParam::value();
    const auto fromStored = TypeParam::read(TypeParam::stored());
    EXPECT_EQ(fromStored, value) << misreadKeys<TypeParam>(fromStored);
    auto written = TypeParam::blank();
    value.write(written);
    const auto fromWritten = TypeParam::read(written);
    EXPECT_EQ(fromWritten, value) << misreadKeys<TypeParam>(fromWritten);
}

REGISTER_TYPED_TEST_SUITE_P(RecordRoundTrip, WritesExactlyTheStoredFields,
                            ReadsTheStoredAndTheWrittenRecordAsTheValue);

}  // namespace platform::cloud::testing
