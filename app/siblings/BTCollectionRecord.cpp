/*
 * Sorts loose chunks by collection, revision and chunk index, then joins the chunks of complete
 * revisions into whole collections. At most one result comes out per collection, in the order of
 * the collection identifiers.
 */
#include "app/siblings/BTCollectionRecord.hpp"

#include <algorithm>
#include <map>
#include <utility>

namespace quillmarsh {

std::vector<BTCollectionRecord::Assembled> BTCollectionRecord::assemble(
    const std::vector<BTCollectionRecord>& pieces) {
    // collection -> revision -> chunk index -> piece
    std::map<platform::UUID,
             std::map<std::string, std::map<std::int64_t, const BTCollectionRecord*>>>
        grouped;
    // The map holds pointers into the caller's vector, valid only during this call. A later piece
    // with the same collection, revision and index replaces the earlier one.
    for (const auto& piece : pieces) {
        grouped[piece.collectionID][piece.revision][piece.chunkIndex] = &piece;
    }
    std::vector<Assembled> result;
    for (const auto& [id, revisions] : grouped) {
        std::optional<Assembled> best;
        for (const auto& [revision, chunks] : revisions) {
            const BTCollectionRecord* first = chunks.begin()->second;
            const std::int64_t count = first->chunkCount;
            // Indices are distinct and sorted, so these tests leave no gap: with a count of 3,
            // chunks 0, 1, 3 fail because the last is not 2.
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
            // Strictly later wins, so on equal dates the revision that sorts first stays.
            if (!best || best->modifiedAt < assembled.modifiedAt) best = std::move(assembled);
        }
        if (best) result.push_back(std::move(*best));
    }
    return result;
}

}  // namespace quillmarsh
