// Learns the record fields that the server's Production schema refuses from
// its error texts, remembers them as closed (in memory only), logs what must
// be deployed, and leaves closed fields out of outgoing records of the types
// that allow it. Shared by an engine's private and shared system engines:
// one mutex guards the closed set; the record source and the log run outside it.
#pragma once

#include <compare>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cloud/values/CloudError.hpp"
#include "platform/cloud/values/Record.hpp"
#include "suite-sync-core/SuiteSyncConfiguration.hpp"
#include "suite-sync-core/SyncRecordSource.hpp"

namespace suitesynccore {

class SchemaFieldGate {
public:
    using Configuration = SchemaFieldGateConfiguration;

    // A refused field; without a type it is closed for every record type.
    struct Field {
        std::optional<std::string> recordType;
        std::string name;
        // "Type.name", or the name alone.
        std::string text() const { return recordType ? *recordType + "." + name : name; }
        bool operator==(const Field&) const = default;
        auto operator<=>(const Field&) const = default;
    };

    struct Populated {
        std::vector<std::string> removed;  // ascending
        SyncRecordPopulation population = SyncRecordPopulation::ready;
    };

    SchemaFieldGate(Configuration configuration, std::function<void(const std::string&)> log);

    const Configuration& configuration() const { return configuration_; }

    // Where refused fields are sought: the description, the user info and
    // each per-item error's description and user info, joined by blanks.
    static std::string errorText(const platform::cloud::CloudError& error);
    std::vector<Field> fields(const platform::cloud::CloudError& error) const {
        return fields(errorText(error));
    }
    // The fields the text names, in order of appearance, without repeats,
    // expanded by the field groups. Leaves the closed set alone.
    std::vector<Field> fields(std::string_view errorText) const;

    // Closes the fields; answers (and logs) those not closed before, in the given order.
    std::vector<Field> close(const std::vector<Field>& fields);

    // Fills the record through the source, leaving out the closed fields of
    // its type when the type is strippable; answers the names left out.
    Populated populate(Record& record, SyncRecordSource& source);
    std::vector<std::string> populate(Record& record, const std::function<void(Record&)>& fill);

    // Names of the closed fields of that type and of those without a type.
    std::set<std::string> closedFieldNames(const std::string& recordType) const;
    std::set<Field> closedFields() const;
    bool hasNoClosedFields() const;
    void reset();

private:
    // The names to leave out of a record of this type; empty when none or
    // when the type is not strippable.
    std::set<std::string> namesToStrip(const std::string& recordType) const;
    static std::vector<std::string> copyOpenFields(const Record& scratch, Record& record,
                                                   const std::set<std::string>& closed);

    const Configuration configuration_;
    const std::function<void(const std::string&)> log_;
    mutable std::mutex mutex_;
    std::set<Field> closed_;  // guarded by mutex_
};

}  // namespace suitesynccore
