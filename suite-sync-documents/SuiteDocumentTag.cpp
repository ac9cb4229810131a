/*
 * Reads, writes and removes the document identifier in a file's extended attribute through the
 * Linux xattr calls. The functions share only the attribute's name and keep no other state.
 * Failures of writing and removing are ignored, so a caller that must know whether a tag stuck has
 * to read it back.
 */
#include "suite-sync-documents/SuiteDocumentTag.hpp"

#include <sys/xattr.h>

#include <string>

#include "suite-sync-documents/SuiteDocsSchema.hpp"

namespace suitesyncdocuments::SuiteDocumentTag {

namespace {
// The system calls need a terminated string, which a string_view does not promise, so one
// std::string is built on first use.
const std::string& tagAttribute() {
    static const std::string name(attributeName);
    return name;
}
}  // namespace

std::optional<platform::UUID> read(const std::filesystem::path& file) {
    char value[readBufferSize];
    const ssize_t size = ::getxattr(file.c_str(), tagAttribute().c_str(), value, sizeof value);
    // Covers both an error (-1, which includes a value larger than the buffer) and an empty
    // attribute (0).
    if (size <= 0) return std::nullopt;
    return platform::UUID::parse(std::string_view(value, static_cast<std::size_t>(size)));
}

void write(const platform::UUID& id, const std::filesystem::path& file) {
    const std::string text = SuiteDocsSchema::idText(id);
    (void)::setxattr(file.c_str(), tagAttribute().c_str(), text.data(), text.size(), 0);
}

void remove(const std::filesystem::path& file) {
    (void)::removexattr(file.c_str(), tagAttribute().c_str());
}

}  // namespace suitesyncdocuments::SuiteDocumentTag
