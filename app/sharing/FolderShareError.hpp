// The one error that sharing one's own folder reports to the user, with its
// localised description. Value type; any thread.
#pragma once

#include <string>

namespace quillmarsh {

struct FolderShareError {
    enum class Kind {
        notEnrolled,          // text: the folder's name
        notOurs,              // text: the folder's name; fromMyDevices selects the text
        insideExistingShare,  // text: the name of the enclosing shared folder
        migrationFailed,      // text: the underlying error's description
        unshareFailed,        // text: the underlying error's description
        repairFailed,         // text: the underlying error's description
        syncUnavailable,
        alreadyShared,
        notShared,
        shareWithoutURL,
        blockedBySensitiveContent,
        busy,  // another share or stop of the same share zone is under way
    };

    Kind kind = Kind::syncUnavailable;
    std::string text;
    bool fromMyDevices = false;
    bool operator==(const FolderShareError&) const = default;

    static FolderShareError notEnrolled(std::string folderName) {
        return {Kind::notEnrolled, std::move(folderName)};
    }
    static FolderShareError notOurs(std::string folderName, bool fromMyDevices) {
        return {Kind::notOurs, std::move(folderName), fromMyDevices};
    }
    static FolderShareError insideExistingShare(std::string rootName) {
        return {Kind::insideExistingShare, std::move(rootName)};
    }
    static FolderShareError migrationFailed(std::string description) {
        return {Kind::migrationFailed, std::move(description)};
    }
    // Stopping a share could not bring every record back.
    static FolderShareError unshareFailed(std::string description) {
        return {Kind::unshareFailed, std::move(description)};
    }
    static FolderShareError repairFailed(std::string description) {
        return {Kind::repairFailed, std::move(description)};
    }
    static FolderShareError of(Kind kind) { return {kind, {}}; }

    // The current language's text; the name or description is filled in as an
    // argument, never read as part of the template.
    std::string description() const;
};

}  // namespace quillmarsh
