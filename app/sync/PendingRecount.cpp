/*
 * Recounts the store's workable pending rows and, when the outbox is empty yet photos remain, logs
 * a few of their names.
 */
#include "app/sync/PendingRecount.hpp"

#include <algorithm>
#include <filesystem>
#include <string>

#include "app/log/BufferedLogger.hpp"

namespace quillmarsh {

void PendingRecount::recount(const DormantSnapshot& dormant, bool outboxEmpty) {
    ++reads_;
    auto rows = ports_.pendingRows(limit);
    std::vector<AssetRow> kept;
    if (rows)
        for (auto& row : *rows)
            if (ports_.workable(row) && !dormant.isDormant(row.rootPath))
                kept.push_back(std::move(row));
    const int old = count_;
    const int count = static_cast<int>(kept.size());
    count_ = count;
    // count_ is already updated here, so a change seen while the outbox is full is not logged
    // later: 3 then 5 with a full outbox, then 5 with an empty one, writes nothing.
    if (count == 0 || !outboxEmpty || count == old) return;
    std::string names;
    // Names at most five files, without their folders; 7 rows give five names and " …".
    for (int i = 0; i < std::min(count, 5); ++i) {
        if (i > 0) names += ", ";
        names += std::filesystem::path(kept[i].relativePath).filename().string();
    }
    if (count > 5) names += " …";
    BufferedLogger::log("☁️ Sync: coda di lavoro vuota ma " + std::to_string(count) +
                        " foto restano pendenti nello store — le riprende la pompa (se "
                        "lavorabili): " +
                        names);
}

}  // namespace quillmarsh
