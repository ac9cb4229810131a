/*
 * Splits a collection's member list into chunk records and joins such chunks into whole
 * collections again. makeChunks gives the chunks of one state the same revision, chunk count and
 * member total; write and read carry a single chunk through the kFields table. assemble groups
 * chunks by collection and then by revision, so members of different states are not mixed, and
 * accepts a revision only when its chunks and its member total are complete.
 */
#include "library-kit/BTCollectionRecord.hpp"

#include <algorithm>
#include <map>
#include <tuple>

#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTSchema.hpp"
#include "library-kit/RecordValues.hpp"
#include "platform/SHA256.hpp"
#include "platform/Text.hpp"

namespace librarykit {
namespace {

using Key = BTSchema::CollectionField;
using platform::cloud::field;
using C = BTCollectionRecord;

// A chunk without members leaves no member list behind.
constexpr platform::cloud::FieldCodec<std::vector<std::string>> membersOrNone{
    codec::strings.read,
    [](Record& record, std::string_view key, const std::vector<std::string>& members) {
        if (members.empty()) {
            record.remove(std::string(key));
        } else {
            setStringList(record, key, members);
        }
    }};

// The identifier and the chunk's place come from the record's name; the kind
// is written, never read.
constexpr platform::cloud::RecordField<C> kFields[] = {
    field<&C::collectionID, codec::writeOnly<codec::uuidText>>(Key::collectionID),
    field<&C::name, codec::text>(Key::name),
    field<&C::libraryID, codec::text>(Key::libraryID),
    field<&C::libraryName, codec::text>(Key::libraryName),
    field<&C::deviceID, codec::text>(Key::deviceID),
    field<&C::deviceName, codec::text>(Key::deviceName),
    field<&C::parentSetPath, codec::text>(Key::parentSetPath),
    field<&C::kind, codec::writeOnly<codec::enumText<&C::rawValue, &C::kindFromRawValue>>>(
        Key::kind),
    field<&C::memberAssetIDs, membersOrNone>(Key::memberAssetIDs),
    field<&C::memberCount, codec::integer>(Key::memberCount),
    field<&C::chunkIndex, codec::integer>(Key::chunkIndex),
    field<&C::chunkCount, codec::integer>(Key::chunkCount),
    field<&C::revision, codec::text>(Key::revision),
    field<&C::modifiedAt, codec::date>(Key::modifiedAt),
    field<&C::schemaVersion, codec::integer>(Key::schemaVersion),
};

}  // namespace

std::optional<BTCollectionRecord::Kind> BTCollectionRecord::kindFromRawValue(
    std::string_view rawValue) {
    if (rawValue == "regular") return Kind::regular;
    return std::nullopt;
}

// Members that yield no UUID are skipped, so the result can be shorter than memberAssetIDs and
// positions need not match.
std::vector<platform::UUID> BTCollectionRecord::Assembled::memberAssetUUIDs() const {
    std::vector<platform::UUID> ids;
    ids.reserve(memberAssetIDs.size());
    for (const auto& member : memberAssetIDs)
        if (auto id = BTAssetID::assetUUID(member)) ids.push_back(*id);
    return ids;
}

std::optional<BTCollectionRecord> BTCollectionRecord::read(const Record& record) {
    if (record.recordType() != BTSchema::RecordType::collection) return std::nullopt;
    const auto chunk = BTAssetID::collectionChunk(record.recordID().recordName);
    if (!chunk) return std::nullopt;
    BTCollectionRecord value;
    value.collectionID = chunk->first;
    value.chunkIndex = chunk->second;
    // Set before the fields are read, so a record without a date keeps it and its revision loses
    // to one with a later date in assemble.
    value.modifiedAt = distantPast;
    readFields(kFields, record, value);
    // Without a count of its own, a chunk counts its members.
    if (!readInteger(record, Key::memberCount))
        value.memberCount = std::int64_t(value.memberAssetIDs.size());
    return value;
}

void BTCollectionRecord::write(Record& record) const {
    writeFields(kFields, *this, record);
}

std::string BTCollectionRecord::recordName() const {
    return BTAssetID::collectionRecordName(collectionID, chunkIndex);
}

std::vector<BTCollectionRecord> BTCollectionRecord::makeChunks(
    const platform::UUID& collectionID, const std::string& name, const std::string& libraryID,
    const std::string& libraryName, const std::string& deviceID, const std::string& deviceName,
    const std::string& parentSetPath, const std::vector<std::string>& memberAssetIDs,
    platform::Date modifiedAt, std::int64_t membersPerChunk) {
    // At least 1, since a size of 0 would divide by zero below and a negative one would turn into
    // a huge unsigned number.
    const auto size = std::size_t(std::max<std::int64_t>(membersPerChunk, 1));
    // Computed over the whole list before slicing, so the chunks share it. Device and date are not
    // part of it: the same content saved from another device has the same revision.
    const auto revision =
        computeRevision(name, parentSetPath, libraryID, libraryName, memberAssetIDs);
    // Rounds up: 4500 members at 2000 each give 6499 / 2000 = 3 chunks. No members give 0, raised
    // to 1 so that an empty collection still has a record.
    const auto count = std::max<std::size_t>(1, (memberAssetIDs.size() + size - 1) / size);
    std::vector<BTCollectionRecord> chunks;
    chunks.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto begin =
            memberAssetIDs.begin() + std::ptrdiff_t(std::min(i * size, memberAssetIDs.size()));
        // Clipped for the last chunk: with 4500 members, chunk 2 runs from 4000 to 4500, not to
        // 6000.
        const auto end = memberAssetIDs.begin() +
                         std::ptrdiff_t(std::min((i + 1) * size, memberAssetIDs.size()));
        // Filled by position, so this list must follow the order in which the struct declares its
        // fields. The member total is that of the whole collection, not of the slice; assemble
        // compares against it.
        chunks.push_back({collectionID, std::int64_t(i), std::int64_t(count), name, libraryID,
                          libraryName, deviceID, deviceName, parentSetPath, Kind::regular,
                          std::vector<std::string>(begin, end), std::int64_t(memberAssetIDs.size()),
                          revision, modifiedAt, BTSchema::currentVersion});
    }
    return chunks;
}

std::string BTCollectionRecord::computeRevision(std::string_view name,
                                                std::string_view parentSetPath,
                                                std::string_view libraryID,
                                                std::string_view libraryName,
                                                const std::vector<std::string>& memberAssetIDs) {
    platform::SHA256 hasher;
    for (const auto part : {name, parentSetPath, rawValue(Kind::regular), libraryID, libraryName}) {
        hasher.update(part);
        // The zero byte marks where a part ends, so "ab" + "c" and "a" + "bc" hash differently.
        // The length is given because a view made from the bare literal would be empty.
        hasher.update(std::string_view("\0", 1));
    }
    // The order of members counts: the same members rearranged make a new revision.
    for (const auto& member : memberAssetIDs) {
        hasher.update(member);
        hasher.update("\n");
    }
    const auto digest = hasher.finalize();
    return platform::SHA256::hexDigest(digest).substr(0, 32);
}

std::vector<BTCollectionRecord::Assembled> BTCollectionRecord::assemble(
    const std::vector<BTCollectionRecord>& chunks) {
    // Collections and, within each, revisions in the order first met.
    struct Group {
        platform::UUID id;
        std::vector<std::pair<std::string, std::vector<const BTCollectionRecord*>>> revisions;
    };
    std::vector<Group> groups;
    // Maps a collection to its position in groups; a position stays valid when the vector grows,
    // where a pointer would not.
    std::map<platform::UUID, std::size_t> groupIndex;
    for (const auto& chunk : chunks) {
        auto [it, added] = groupIndex.try_emplace(chunk.collectionID, groups.size());
        if (added) groups.push_back({chunk.collectionID, {}});
        auto& revisions = groups[it->second].revisions;
        auto revision = std::ranges::find_if(
            revisions, [&](const auto& entry) { return entry.first == chunk.revision; });
        // Inserting may move the entries, so the iterator is taken anew from the insert.
        if (revision == revisions.end())
            revision = revisions.insert(revisions.end(), {chunk.revision, {}});
        // Points into the caller's chunks, which stay unchanged during the call.
        revision->second.push_back(&chunk);
    }

    std::vector<Assembled> result;
    for (const auto& group : groups) {
        std::optional<Assembled> best;
        for (const auto& [revision, records] : group.revisions) {
            // Chunk 0 (the last met, as a later chunk replaces an earlier
            // one) tells the counts, so any fetch order assembles alike.
            const auto zero = std::ranges::find_if(
                records.rbegin(), records.rend(), [](const auto* r) { return r->chunkIndex == 0; });
            if (zero == records.rend()) continue;
            const auto expected = (*zero)->chunkCount;
            if (expected < 1) continue;
            std::map<std::int64_t, const BTCollectionRecord*> byIndex;
            // Chunks that state another count are left out, and of two with the same index the
            // later one wins.
            for (const auto* record : records)
                if (record->chunkCount == expected) byIndex[record->chunkIndex] = record;
            // Distinct indexes, as many as expected, with lowest 0 and highest expected - 1 leave
            // no room for a gap: for 3 they must be 0, 1 and 2. The map is not empty here, as
            // chunk 0 itself is in it.
            if (std::int64_t(byIndex.size()) != expected || byIndex.begin()->first != 0 ||
                byIndex.rbegin()->first != expected - 1)
                continue;
            const auto* first = byIndex.begin()->second;
            Assembled candidate{first->collectionID,  first->name,      first->libraryID,
                                first->libraryName,   first->deviceID,  first->deviceName,
                                first->parentSetPath, Kind::regular,    {},
                                first->revision,      first->modifiedAt};
            // The map runs by ascending index, which restores the member order whatever order the
            // chunks came in.
            for (const auto& [index, chunk] : byIndex)
                candidate.memberAssetIDs.insert(candidate.memberAssetIDs.end(),
                                                chunk->memberAssetIDs.begin(),
                                                chunk->memberAssetIDs.end());
            // Catches a chunk that is present but whose member list is short or too long.
            if (std::int64_t(candidate.memberAssetIDs.size()) != (*zero)->memberCount) continue;
            if (!best || candidate.modifiedAt > best->modifiedAt) best = std::move(candidate);
        }
        if (best) result.push_back(std::move(*best));
    }

    // Composed text makes an accented letter sort alike whether stored as one code point or two;
    // the identifier settles equal paths and names.
    const auto key = [](const Assembled& c) {
        return std::tuple(platform::Text::composed(c.parentSetPath),
                          platform::Text::composed(c.name), uppercaseUUIDString(c.collectionID));
    };
    std::ranges::stable_sort(result, [&](const auto& a, const auto& b) { return key(a) < key(b); });
    return result;
}

std::string BTCollectionRecord::joinSetPath(const std::vector<std::string>& names) {
    static constexpr std::string_view divisionSlash = "\u2215";
    std::string path;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) path += BTSchema::pathSeparator;
        for (const char c : names[i]) {
            // Keeps a name as one component: "Trips" and "2019/20" join to two pieces, not three.
            // Testing single bytes works as UTF-8 never uses the slash byte inside a longer
            // character.
            if (c == '/') {
                path += divisionSlash;
            } else {
                path.push_back(c);
            }
        }
    }
    return path;
}

std::vector<std::string> BTCollectionRecord::parentSetComponents() const {
    return BTSchema::pathComponents(parentSetPath);
}

}  // namespace librarykit
