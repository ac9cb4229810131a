// The rows of the XMP operations log: newest first, each with its time of day
// ("HH:mm:ss.SSS" in the local zone) and its details line only when there are
// details. Pure; any thread.
#pragma once

#include <string>
#include <vector>

#include "app/xmp/XMPOperationsLogger.hpp"
#include "platform/Date.hpp"

namespace quillmarsh {

struct XMPOperationRow {
    std::string id;
    std::string operation;
    std::string time;
    std::string fileName;
    std::string details;  // empty: no details line

    bool operator==(const XMPOperationRow&) const = default;
};

// `operations` oldest first, as the logger keeps them.
std::vector<XMPOperationRow> xmpOperationRows(const std::vector<XMPOperation>& operations,
                                              platform::TimeZone zone = platform::TimeZone::local);

}  // namespace quillmarsh
