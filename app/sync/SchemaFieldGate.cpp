#include "app/sync/SchemaFieldGate.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>

#include "app/log/BufferedLogger.hpp"
#include "app/sync/SyncStore.hpp"
#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTSchema.hpp"
#include "library-kit/BTSyncStoreLite.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/cloud/Limits.hpp"

namespace quillmarsh {

namespace {

using librarykit::BTSchema;
using Field = SchemaFieldGate::Field;

struct FieldGroup {
    std::string_view recordType;
    std::array<std::string_view, 6> names;
    std::size_t count;

    bool contains(std::string_view name) const {
        return std::find(names.begin(), names.begin() + count, name) != names.begin() + count;
    }
};

constexpr std::size_t searchGroup = 0;
constexpr std::size_t maskGroup = 1;
constexpr std::array<FieldGroup, 3> fieldGroups{{
    {BTSchema::RecordType::asset,
     {BTSchema::AssetField::searchTags, BTSchema::AssetField::searchTagScores,
      BTSchema::AssetField::ocrText, BTSchema::AssetField::faceCount,
      BTSchema::AssetField::visionVersion, BTSchema::AssetField::visionDevice},
     6},
    {BTSchema::RecordType::asset,
     {BTSchema::AssetField::maskAsset, BTSchema::AssetField::maskModifiedAt},
     2},
    {BTSchema::RecordType::asset, {BTSchema::AssetField::peopleNames}, 1},
}};

struct GateState {
    bool loaded = false;
    std::set<Field> missing;
    int deferredFile = -1;
};

// Touched only under SchemaFieldGate::lock().
GateState& gateState() {
    static GateState state;
    return state;
}

std::set<Field>& loadedMissing(GateState& state) {
    if (state.loaded) return state.missing;
    state.loaded = true;
    auto stored =
        platform::UserDefaults::standard().arrayForKey(std::string(SchemaFieldGate::defaultsKey));
    if (!stored) return state.missing;
    for (const auto& entry : *stored) {
        const auto* text = entry.get<std::string>();
        if (!text) continue;
        const auto bar = text->find('|');
        if (bar == std::string::npos || bar + 1 == text->size()) continue;
        Field field{text->substr(0, bar), text->substr(bar + 1)};
        if (field.recordType->empty() || *field.recordType == "*") field.recordType.reset();
        state.missing.insert(std::move(field));
    }
    return state.missing;
}

void storeMissing(const std::set<Field>& missing) {
    std::vector<std::string> texts;
    for (const auto& field : missing)
        texts.push_back(field.recordType.value_or("*") + "|" + field.name);
    std::sort(texts.begin(), texts.end());
    platform::ValueArray array(texts.begin(), texts.end());
    platform::UserDefaults::standard().set(std::string(SchemaFieldGate::defaultsKey),
                                           platform::Value(std::move(array)));
}

const std::regex* errorRegex() {
    static const std::optional<std::regex> pattern = []() -> std::optional<std::regex> {
        try {
            return std::regex(std::string(SchemaFieldGate::errorPattern), std::regex::ECMAScript);
        } catch (const std::regex_error&) {
            return std::nullopt;
        }
    }();
    return pattern ? &*pattern : nullptr;
}

bool isNameCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool isPatternSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The matcher recurses once per character a match spans, so long runs in an
// outside text would overflow the stack. Every run of white space becomes
// its first character (the pattern takes any number), and a run of name
// characters longer than the cloud allows for a name becomes a control
// character, which no name matches.
std::string boundedForPattern(std::string_view text) {
    std::string bounded;
    bounded.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t end = i + 1;
        if (isPatternSpace(text[i])) {
            while (end < text.size() && isPatternSpace(text[end])) ++end;
            bounded += text[i];
        } else if (isNameCharacter(text[i])) {
            while (end < text.size() && isNameCharacter(text[end])) ++end;
            if (end - i <= platform::cloud::limits::nameBytes)
                bounded.append(text.substr(i, end - i));
            else
                bounded += '\x01';
        } else {
            bounded += text[i];
        }
        i = end;
    }
    return bounded;
}

std::filesystem::path deferredFilePath() {
    return std::filesystem::path(SyncStore::syncFolderURL().path()) /
           SchemaFieldGate::deferredFileName;
}

void closeDeferredFile(GateState& state) {
    if (state.deferredFile >= 0) ::close(state.deferredFile);
    state.deferredFile = -1;
}

std::string quotedNames(const std::vector<std::string>& names) {
    if (names.size() == 1) return "il campo «" + names.front() + "»";
    std::string text = "i campi ";
    for (std::size_t i = 0; i < names.size(); ++i) text += (i ? ", «" : "«") + names[i] + "»";
    return text;
}

}  // namespace

const std::set<std::string, std::less<>>& SchemaFieldGate::strippableRecordTypes() {
    static const std::set<std::string, std::less<>> types{
        std::string(BTSchema::RecordType::folder), std::string(BTSchema::RecordType::asset),
        std::string(BTSchema::RecordType::assetProxy)};
    return types;
}

std::mutex& SchemaFieldGate::lock() {
    static std::mutex mutex;
    return mutex;
}

std::string SchemaFieldGate::errorText(const platform::cloud::CloudError& error) {
    std::string text = error.description + " " + error.userInfoText();
    for (const auto& item : error.partialErrors)
        text += " " + item.error.description + " " + item.error.userInfoText();
    return text;
}

std::vector<Field> SchemaFieldGate::missingFields(std::string_view errorText) {
    std::vector<Field> fields;
    const std::regex* pattern = errorRegex();
    if (!pattern) return fields;
    const std::string text = boundedForPattern(errorText);
    auto addOnce = [&](Field field) {
        if (std::find(fields.begin(), fields.end(), field) == fields.end())
            fields.push_back(std::move(field));
    };
    for (std::sregex_iterator it(text.begin(), text.end(), *pattern), end; it != end; ++it) {
        const auto& match = *it;
        if (!match[1].matched) continue;
        Field field{std::nullopt, match[1].str()};
        if (match[2].matched && match[2].length() > 0) field.recordType = match[2].str();
        addOnce(std::move(field));
    }
    for (const auto& group : fieldGroups) {
        const bool touched = std::any_of(fields.begin(), fields.end(), [&](const Field& field) {
            return group.contains(field.name) &&
                   (!field.recordType || *field.recordType == group.recordType);
        });
        if (!touched) continue;
        for (std::size_t i = 0; i < group.count; ++i)
            addOnce(Field{std::string(group.recordType), std::string(group.names[i])});
    }
    return fields;
}

std::vector<Field> SchemaFieldGate::learn(const std::vector<Field>& fields) {
    if (fields.empty()) return {};
    std::vector<Field> added;
    {
        std::lock_guard guard(lock());
        auto& missing = loadedMissing(gateState());
        for (const auto& field : fields)
            if (missing.insert(field).second) added.push_back(field);
        if (added.empty()) return {};
        storeMissing(missing);
    }
    std::map<std::string, std::vector<std::string>> byType;
    for (const auto& field : added) byType[field.recordType.value_or("?")].push_back(field.name);
    for (auto& [type, names] : byType) {
        std::sort(names.begin(), names.end());
        std::string plain;
        for (std::size_t i = 0; i < names.size(); ++i) plain += (i ? ", " : "") + names[i];
        BufferedLogger::log(fmt::format(
            "☁️ Sync: lo schema di Production non ha ancora {} del record {} — lo tolgo dal "
            "record e rimando (il resto della sync non si ferma). cloudctl schema deploy, "
            "record {}: {}",
            quotedNames(names), type, type, plain));
    }
    return added;
}

std::vector<std::string> SchemaFieldGate::apply(
    platform::cloud::Record& record, const std::function<void(platform::cloud::Record&)>& writer) {
    std::set<std::string> missingNames;
    {
        std::lock_guard guard(lock());
        for (const auto& field : loadedMissing(gateState()))
            if (!field.recordType || *field.recordType == record.recordType())
                missingNames.insert(field.name);
    }
    if (missingNames.empty() || !strippableRecordTypes().contains(record.recordType())) {
        writer(record);
        return {};
    }
    platform::cloud::Record scratch(record.recordType(), record.recordID());
    writer(scratch);
    std::set<std::string> keys(scratch.changedKeys().begin(), scratch.changedKeys().end());
    for (auto& key : scratch.allKeys()) keys.insert(std::move(key));
    std::vector<std::string> leftOut;
    for (const auto& key : keys) {
        if (missingNames.contains(key)) {
            leftOut.push_back(key);
        } else if (const auto* value = scratch.get(key)) {
            record.set(key, *value);
        } else {
            record.remove(key);
        }
    }
    return leftOut;
}

void SchemaFieldGate::deferAsset(const platform::UUID& assetID) {
    auto& state = gateState();
    if (state.deferredFile < 0) {
        const auto file = deferredFilePath();
        std::error_code ignored;
        std::filesystem::create_directories(file.parent_path(), ignored);
        state.deferredFile = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (state.deferredFile < 0) return;
    }
    const std::string line = librarykit::uppercaseUUIDString(assetID) + "\n";
    [[maybe_unused]] auto written = ::write(state.deferredFile, line.data(), line.size());
}

SchemaFieldGate::Deferred SchemaFieldGate::takeDeferred() {
    Deferred taken;
    {
        std::lock_guard guard(lock());
        auto& state = gateState();
        taken.fields = std::exchange(loadedMissing(state), {});
        closeDeferredFile(state);
    }
    platform::UserDefaults::standard().removeObject(std::string(defaultsKey));
    const auto file = deferredFilePath();
    if (std::ifstream in(file, std::ios::binary); in) {
        std::set<platform::UUID> seen;
        std::string line;
        while (std::getline(in, line))
            if (auto id = platform::UUID::parse(line); id && seen.insert(*id).second)
                taken.assets.push_back(*id);
    }
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    if (taken.fields.empty() && taken.assets.empty()) return taken;
    using Pending = librarykit::BTSyncStoreLite::Pending;
    taken.pendingBits = Pending::record;
    for (const auto& field : taken.fields) {
        if (fieldGroups[searchGroup].contains(field.name))
            taken.pendingBits |= Pending::searchFields;
        if (fieldGroups[maskGroup].contains(field.name)) taken.pendingBits |= Pending::mask;
    }
    return taken;
}

std::set<Field> SchemaFieldGate::missingFieldSet() {
    std::lock_guard guard(lock());
    return loadedMissing(gateState());
}

void SchemaFieldGate::resetForTesting() {
    std::lock_guard guard(lock());
    auto& state = gateState();
    closeDeferredFile(state);
    state = {};
}

}  // namespace quillmarsh
