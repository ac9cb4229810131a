// Learns record fields the Production schema lacks from the server's refusal
// texts, stores them in the defaults ("BTSchemaFieldsMissingInProduction"),
// leaves them out of folder, photo and preview records, and lists the photos
// sent without some fields in "schema-gate-deferred.txt" of the sync folder so
// the next launch sends them again in full. Static state behind one lock; any
// thread.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/UUID.hpp"
#include "platform/cloud/values/CloudError.hpp"
#include "platform/cloud/values/Record.hpp"

namespace quillmarsh {

class SchemaFieldGate {
public:
    struct Field {
        std::optional<std::string> recordType;  // none: any record type
        std::string name;

        auto operator<=>(const Field&) const = default;
    };

    struct Deferred {
        std::set<Field> fields;              // what was missing
        std::vector<platform::UUID> assets;  // in file order, each once
        int pendingBits = 0;                 // to set on those photos
    };

    static constexpr std::string_view defaultsKey = "BTSchemaFieldsMissingInProduction";
    static constexpr std::string_view deferredFileName = "schema-gate-deferred.txt";
    // The refusal texts' pattern: group 1 the field, group 2 the record type.
    static constexpr std::string_view errorPattern =
        R"((?:[Cc]annot create or modify field|[Uu]nknown field|[Cc]annot use an empty list to initialize a new field\s*\(field)\s+['"]?([A-Za-z0-9_]+)['"]?(?:\s+in\s+record(?:\s+type)?\s+['"]?([A-Za-z0-9_]+)['"]?)?)";
    static const std::set<std::string, std::less<>>& strippableRecordTypes();

    SchemaFieldGate() = delete;

    // The description and user info of the error and of each item error.
    static std::string errorText(const platform::cloud::CloudError& error);
    // The refused fields in order of appearance, once each, widened to their
    // groups (search, mask, people).
    static std::vector<Field> missingFields(std::string_view errorText);
    // Adds the new fields, stores the set and logs them; returns the new ones.
    static std::vector<Field> learn(const std::vector<Field>& fields);
    // Lets `writer` fill `record`, leaving out missing fields of a strippable
    // type (through a scratch record, so the record keeps its system fields);
    // returns the names left out, sorted.
    static std::vector<std::string> apply(
        platform::cloud::Record& record,
        const std::function<void(platform::cloud::Record&)>& writer);
    // Appends the asset to the deferred file; the caller holds lock().
    static void deferAsset(const platform::UUID& assetID);
    // At launch: what was learned and deferred, forgotten and removed.
    static Deferred takeDeferred();

    static std::mutex& lock();
    // The missing-field set as it stands (loaded on first use).
    static std::set<Field> missingFieldSet();
    // Forgets the in-memory state (set, loaded mark, open file); tests.
    static void resetForTesting();
};

}  // namespace quillmarsh
