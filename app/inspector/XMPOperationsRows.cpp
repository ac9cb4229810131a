/*
 * Builds the display rows by walking the logger's vector backwards, so the entry logged last comes
 * out first; an empty log gives an empty vector.
 */
#include "app/inspector/XMPOperationsRows.hpp"

namespace quillmarsh {

std::vector<XMPOperationRow> xmpOperationRows(const std::vector<XMPOperation>& operations,
                                              platform::TimeZone zone) {
    std::vector<XMPOperationRow> rows;
    rows.reserve(operations.size());
    for (auto it = operations.rbegin(); it != operations.rend(); ++it)
        rows.push_back({it->id, it->operation, it->timestamp.format("HH:mm:ss.SSS", zone),
                        it->fileName, it->details});
    return rows;
}

}  // namespace quillmarsh
