#include "app/siblings/BTCollectionRecord.hpp"

#include <algorithm>
#include <map>
#include <utility>

namespace quillmarsh {

std::string uppercaseUUIDString(const platform::UUID& id) {
    std::string text = id.string();
    std::ranges::transform(text, text.begin(),
                           [](char c) { return c >= 'a' && c <= 'f' ? char(c - 'a' + 'A') : c; });
    return text;
}

std::vector<platform::UUID> BTCollectionRecord::Assembled::memberUUIDs() const {
    std::vector<platform::UUID> ids;
    ids.reserve(memberAssetIDs.size());
    for (const auto& member : memberAssetIDs) {
        if (!member.starts_with("asset-")) continue;
        if (auto id = platform::UUID::parse(std::string_view(member).substr(6))) ids.push_back(*id);
    }
    return ids;
}

std::string BTCollectionRecord::encodeSetPath(const std::vector<std::string>& names) {
    static constexpr std::string_view divisionSlash = "\u2215";
    std::string path;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) path += BTSchema::pathSeparator;
        for (char c : names[i]) {
            if (c == '/') {
                path += divisionSlash;
            } else {
                path.push_back(c);
            }
        }
    }
    return path;
}

std::vector<BTCollectionRecord::Assembled> BTCollectionRecord::assemble(
    const std::vector<BTCollectionRecord>& pieces) {
    // collection -> revision -> chunk index -> piece
    std::map<platform::UUID,
             std::map<std::string, std::map<std::int64_t, const BTCollectionRecord*>>>
        grouped;
    for (const auto& piece : pieces) {
        grouped[piece.collectionID][piece.revision][piece.chunkIndex] = &piece;
    }
    std::vector<Assembled> result;
    for (const auto& [id, revisions] : grouped) {
        std::optional<Assembled> best;
        for (const auto& [revision, chunks] : revisions) {
            const BTCollectionRecord* first = chunks.begin()->second;
            const std::int64_t count = first->chunkCount;
            if (first->chunkIndex != 0 || count < 1 || std::int64_t(chunks.size()) != count ||
                chunks.rbegin()->first != count - 1) {
                continue;
            }
            Assembled assembled{first->collectionID,  first->name,      first->libraryID,
                                first->libraryName,   first->deviceID,  first->deviceName,
                                first->parentSetPath, first->kind,      {},
                                first->revision,      first->modifiedAt};
            for (const auto& [index, chunk] : chunks) {
                assembled.memberAssetIDs.insert(assembled.memberAssetIDs.end(),
                                                chunk->memberAssetIDs.begin(),
                                                chunk->memberAssetIDs.end());
            }
            if (!best || best->modifiedAt < assembled.modifiedAt) best = std::move(assembled);
        }
        if (best) result.push_back(std::move(*best));
    }
    return result;
}

}  // namespace quillmarsh
