// The process-wide registry of read-only folders (shares the user may not edit,
// sibling applications' preview folders) and the test every sidecar writer
// makes first. Any thread; paths are compared as standardized text.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/URL.hpp"

namespace quillmarsh {

struct XMPWriteGuardError {
    enum class Kind {
        readOnlyShare,  // `fileName` lies in a read-only folder
    };

    Kind kind = Kind::readOnlyShare;
    std::string fileName;  // last path component of the file to be changed

    // Localised, with the file name in curly quotes.
    std::string description() const;
};

class XMPWriteGuard {
public:
    XMPWriteGuard() = delete;

    // Replaces the roots of read-only shares (order and duplicates kept).
    static void setReadOnlyRoots(const std::vector<std::string>& paths);
    // Adds one root for the rest of the process; a root already added is ignored.
    static void registerReadOnlyRoot(std::string_view path);

    // Whether the file is a root or lies below one. Case-sensitive; symbolic
    // links are not resolved and the file system is not touched.
    static bool isReadOnly(const platform::URL& url);
    // readOnlyShare with the URL's file name when isReadOnly().
    static std::expected<void, XMPWriteGuardError> ensureWritable(const platform::URL& url);

    // A copy of the share roots (without the registered ones).
    static std::vector<std::string> readOnlyRoots();

    // Empties both lists.
    static void resetForTesting();
};

}  // namespace quillmarsh
