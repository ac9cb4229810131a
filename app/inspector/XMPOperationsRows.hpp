// The rows of the XMP operations log: newest first, each with the operation
// in words, its time of day ("HH:mm:ss.SSS" in the local zone) and its details
// line only when there are details. Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/xmp/XMPOperationsLogger.hpp"
#include "platform/Date.hpp"

namespace quillmarsh {

struct XMPOperationRow {
    std::string id;
    std::string operation;  // "Set rating", from the logger's "SET_RATING"
    std::string time;
    std::string fileName;
    std::string details;  // empty: no details line

    bool operator==(const XMPOperationRow&) const = default;
};

// The logger's operation code in words: "SET_RATING" is "Set rating",
// "UNDO SET_LABEL" is "Undo set label".
std::string xmpOperationTitle(std::string_view code);

// `operations` oldest first, as the logger keeps them.
std::vector<XMPOperationRow> xmpOperationRows(const std::vector<XMPOperation>& operations,
                                              platform::TimeZone zone = platform::TimeZone::local);

}  // namespace quillmarsh
