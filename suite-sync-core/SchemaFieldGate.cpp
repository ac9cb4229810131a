/*
 * Turns schema errors into a growing set of closed fields and filters outgoing records by it. An
 * error goes through errorText() and fields() to close(), whose answer tells the caller whether
 * anything new was learned and a retry can differ from the last try. Later populate() calls fill a
 * scratch record and copy over what is still open. The closed set lasts until reset().
 */
#include "suite-sync-core/SchemaFieldGate.hpp"

#include <algorithm>
#include <map>
#include <regex>

namespace suitesynccore {

namespace {

// Compiled once; none when the pattern cannot be compiled (no field is then found).
const std::regex* refusedFieldPattern() {
    static const std::optional<std::regex> pattern = []() -> std::optional<std::regex> {
        try {
            // Group 1 is the field name and group 2 the record type, which may be absent. "Cannot
            // create or modify field 'title' in record 'Note'" gives title and Note; "Unknown
            // field 'title'" gives title with no type.
            return std::regex(
                R"re((?:[Cc]annot create or modify field|[Uu]nknown field|[Cc]annot use an empty list to initialize a new field\s*\(field)\s+['"]?([A-Za-z0-9_]+)['"]?(?:\s+in\s+record(?:\s+type)?\s+['"]?([A-Za-z0-9_]+)['"]?)?)re");
        } catch (const std::regex_error&) {
            return std::nullopt;
        }
    }();
    return pattern ? &*pattern : nullptr;
}

}  // namespace

SchemaFieldGate::SchemaFieldGate(Configuration configuration,
                                 std::function<void(const std::string&)> log)
    : configuration_(std::move(configuration)), log_(std::move(log)) {}

std::string SchemaFieldGate::errorText(const platform::cloud::CloudError& error) {
    std::string text = error.description + " " + error.userInfoText();
    for (const auto& item : error.partialErrors)
        text += " " + item.error.description + " " + item.error.userInfoText();
    return text;
}

std::vector<SchemaFieldGate::Field> SchemaFieldGate::fields(std::string_view errorText) const {
    std::vector<Field> found;
    const std::regex* pattern = refusedFieldPattern();
    if (!pattern) return found;
    const std::string text(errorText);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), *pattern);
         it != std::sregex_iterator(); ++it) {
        const auto& match = *it;
        if (!match[1].matched) continue;
        Field field{std::nullopt, match[1].str()};
        if (match[2].matched && match[2].length() > 0) field.recordType = match[2].str();
        if (std::ranges::find(found, field) == found.end()) found.push_back(std::move(field));
    }
    // Groups are tested against this copy, so a field added by one group does not set off the
    // next. With groups a, b and b, c, a text naming a closes a and b but not c.
    const std::vector<Field> named = found;
    for (const auto& group : configuration_.fieldGroups) {
        // A field named without a type sets off any group that lists it; a typed one needs the
        // group's type to be equal, so it does not set off a group without a type.
        const bool applies = std::ranges::any_of(named, [&](const Field& f) {
            return std::ranges::find(group.names, f.name) != group.names.end() &&
                   (!f.recordType || *f.recordType == group.recordType);
        });
        if (!applies) continue;
        for (const auto& name : group.names) {
            Field field{group.recordType.empty() ? std::nullopt
                                                 : std::optional<std::string>(group.recordType),
                        name};
            if (std::ranges::find(found, field) == found.end()) found.push_back(std::move(field));
        }
    }
    return found;
}

std::vector<SchemaFieldGate::Field> SchemaFieldGate::close(const std::vector<Field>& fields) {
    std::vector<Field> added;
    {
        // Test and insertion share one lock, so when two engines report the same field at once,
        // one of them gets it as new and logs it.
        std::lock_guard lock(mutex_);
        for (const auto& field : fields)
            if (!closed_.contains(field) && std::ranges::find(added, field) == added.end())
                added.push_back(field);
        closed_.insert(fields.begin(), fields.end());
    }
    if (added.empty()) return added;
    std::map<std::string, std::vector<std::string>> byType;
    // Fields without a type are gathered under "?", giving one log line per record type.
    for (const auto& field : added) byType[field.recordType.value_or("?")].push_back(field.name);
    for (auto& [type, names] : byType) {
        std::ranges::sort(names);
        std::string quoted, plain;
        for (const auto& name : names) {
            if (!quoted.empty()) {
                quoted += ", ";
                plain += ", ";
            }
            quoted += "«" + name + "»";
            plain += name;
        }
        std::string line = "the Production schema does not have ";
        line += names.size() == 1 ? "field " + quoted : "fields " + quoted;
        line += " of record " + type + " yet — " +
                "removing it from the record and sending again (the rest of the sync goes on). " +
                "Deploy the schema with «cloudctl schema deploy», record " + type + ": " + plain;
        if (log_) log_(line);
    }
    return added;
}

std::set<std::string> SchemaFieldGate::namesToStrip(const std::string& recordType) const {
    if (!configuration_.strippableRecordTypes.contains(recordType)) return {};
    return closedFieldNames(recordType);
}

std::vector<std::string> SchemaFieldGate::copyOpenFields(const Record& scratch, Record& record,
                                                         const std::set<std::string>& closed) {
    // The changed keys are joined to the present ones so that a field the source cleared, which
    // has no value left, is still visited and removed from the record below. The set also makes
    // the answer ascending.
    std::set<std::string> keys(scratch.changedKeys().begin(), scratch.changedKeys().end());
    for (auto& key : scratch.allKeys()) keys.insert(std::move(key));
    std::vector<std::string> removed;
    for (const auto& key : keys) {
        // The record itself is not touched for a closed key: a value it already carried stays.
        if (closed.contains(key)) {
            removed.push_back(key);
        } else if (const auto* value = scratch.get(key)) {
            record.set(key, *value);
        } else {
            record.remove(key);
        }
    }
    return removed;
}

SchemaFieldGate::Populated SchemaFieldGate::populate(Record& record, SyncRecordSource& source) {
    auto closed = namesToStrip(record.recordType());
    if (closed.empty()) return {{}, source.populate(record)};
    // The source writes into a scratch record of the same type and ID, so closed values do not
    // reach the real one. Fields the source leaves alone keep what the record came with.
    Record scratch(record.recordType(), record.recordID());
    auto population = source.populate(scratch);
    return {copyOpenFields(scratch, record, closed), population};
}

std::vector<std::string> SchemaFieldGate::populate(Record& record,
                                                   const std::function<void(Record&)>& fill) {
    auto closed = namesToStrip(record.recordType());
    if (closed.empty()) {
        fill(record);
        return {};
    }
    Record scratch(record.recordType(), record.recordID());
    fill(scratch);
    return copyOpenFields(scratch, record, closed);
}

std::set<std::string> SchemaFieldGate::closedFieldNames(const std::string& recordType) const {
    std::lock_guard lock(mutex_);
    std::set<std::string> names;
    // With title closed for Note and color closed without a type, "Note" yields color and title,
    // and any other type yields color.
    for (const auto& field : closed_)
        if (!field.recordType || *field.recordType == recordType) names.insert(field.name);
    return names;
}

std::set<SchemaFieldGate::Field> SchemaFieldGate::closedFields() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

bool SchemaFieldGate::hasNoClosedFields() const {
    std::lock_guard lock(mutex_);
    return closed_.empty();
}

// SuiteSyncEngine::start() calls this for a new run, so fields closed earlier are tried again and
// closed again if still refused.
void SchemaFieldGate::reset() {
    std::lock_guard lock(mutex_);
    closed_.clear();
}

}  // namespace suitesynccore
