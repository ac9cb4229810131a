// Rows made from the XMP operations logger's entries, newest first: the
// logged operation code, the time of day formatted "HH:mm:ss.SSS" in the given
// zone, the file name and the details (empty when none were logged). Pure;
// any thread.
#pragma once

#include <string>
#include <vector>

#include "app/xmp/XMPOperationsLogger.hpp"
#include "platform/Date.hpp"

namespace quillmarsh {

struct XMPOperationRow {
    std::string id;
    std::string operation;  // the logged code, as the writer gave it
    std::string time;
    std::string fileName;
    std::string details;  // empty: no details line

    bool operator==(const XMPOperationRow&) const = default;
};

// `operations` in the logger's order, oldest first.
std::vector<XMPOperationRow> xmpOperationRows(const std::vector<XMPOperation>& operations,
                                              platform::TimeZone zone = platform::TimeZone::local);

}  // namespace quillmarsh
