/*
 * Derives the texts of the remote library's values: folder path pieces, a tree node's id and the
 * wording of failures. A failure passes whichever error it holds to that error's own text: the
 * browser's errors take theirs from a table by kind, and cloud errors are written out recursively
 * with the items they contain.
 */
#include "library-kit/remote/BTRemoteLibraryValues.hpp"

#include <utility>

#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTSchema.hpp"

namespace librarykit {
namespace {

using ErrorKind = BTRemoteBrowserError::Kind;

struct ErrorText {
    ErrorKind kind;
    std::string_view before;
    std::string_view after;
};

// Looked up by kind, not by position, so the rows may stand in any order. A new kind needs a row
// here, or its description is the bare UUID.
constexpr ErrorText kErrorTexts[] = {
    {ErrorKind::unknownPhoto, "Photo ", " is not in the Quillmarsh library snapshot."},
    {ErrorKind::noPreview, "No preview uploaded for photo ", "."},
    {ErrorKind::noProxy, "No proxy uploaded for photo ", "."},
    {ErrorKind::notRequested, "The original of ", " was not requested."},
    {ErrorKind::denied, "The owner denied the original of ", "."},
    {ErrorKind::payloadMissing, "The original of ", " is no longer in the cloud."},
    {ErrorKind::timedOut, "The original of ", " has not arrived yet."},
};

// The error's text and number; a partial failure's with each item's reason.
std::string cloudErrorText(const platform::cloud::CloudError& error) {
    std::string text = error.description + " (" + std::to_string(error.number()) + ")";
    const char* separator = ": ";
    // Each nested error is formatted by the same function, so its own partial errors follow it.
    // For example, error E (2) with two items reads "E (2): recordA: F (5); zone Z: G (6)".
    for (const auto& [item, itemError] : error.partialErrors) {
        text += separator;
        separator = "; ";
        if (const auto* record = std::get_if<platform::cloud::RecordID>(&item))
            text += record->recordName;
        else
            text += "zone " + std::get<platform::cloud::RecordZoneID>(item).zoneName;
        text += ": " + cloudErrorText(itemError);
    }
    return text;
}

}  // namespace

std::vector<std::string> BTRemoteFolder::pathComponents() const {
    return BTSchema::pathComponents(displayPath);
}

std::string BTRemoteTreeNode::id() const {
    std::string joined;
    for (const auto& component : components) {
        // The slash depends on the text so far, not on the index: "A", "B" gives "A/B", but an
        // empty first component adds nothing, so "", "A" gives "A".
        if (!joined.empty()) joined += '/';
        joined += component;
    }
    return joined;
}

std::string BTRemoteBrowserError::description() const {
    for (const auto& text : kErrorTexts)
        if (text.kind == kind)
            return std::string(text.before) + uppercaseUUIDString(photoID) +
                   std::string(text.after);
    return uppercaseUUIDString(photoID);
}

std::string BTRemoteFailure::description() const {
    return std::visit(
        [](const auto& e) -> std::string {
            using E = std::decay_t<decltype(e)>;
            // The branch must be chosen at compile time: CloudError's description is a data
            // member, so calling it as a function would not compile for that alternative.
            if constexpr (std::is_same_v<E, platform::cloud::CloudError>)
                return cloudErrorText(e);
            else
                return e.description();
        },
        error);
}

}  // namespace librarykit
