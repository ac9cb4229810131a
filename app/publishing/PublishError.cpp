/*
 * Builds the localised text a user reads when publishing fails. Each description() switches on its
 * kind; counts go through withNumber, while names and addresses go through L10n::format.
 * PublishError answers for its own kinds first, and for `underlying` it hands over to whichever
 * failure its cause holds, so the wording stays with the error that knows the details. Nothing
 * here changes the errors.
 */
#include "app/publishing/PublishError.hpp"

#include <cmath>
#include <limits>

#include "app/publishing/PublishingTexts.hpp"
#include "app/sync/SyncStatusPresentation.hpp"
#include "platform/L10n.hpp"

namespace quillmarsh {

namespace {

using platform::L10n;

// `format` with its "%d" filled with `number`.
std::string withNumber(std::string format, long long number) {
    // Only the first "%d" is filled, with plain digits. A translation that lacks it comes back
    // unchanged.
    if (const auto at = format.find("%d"); at != std::string::npos)
        format.replace(at, 2, std::to_string(number));
    return format;
}

// Whole seconds, rounded up; a delay beyond what a count can hold shows the largest.
long long wholeSecondsUp(double seconds) {
    // Rounding up keeps the shown wait from being shorter than the one asked for: 1.2 becomes 2.
    const double up = std::ceil(seconds);
    // The negated comparison also catches NaN, which would fail a plain `>=` test. It must come
    // before the cast, because converting a double that long long can't hold is undefined.
    if (!(up < static_cast<double>(std::numeric_limits<int>::max())))
        return std::numeric_limits<int>::max();
    return static_cast<long long>(up);
}

}  // namespace

std::string PublishServiceError::description() const {
    switch (kind) {
        case Kind::unknownParticipant:
            return L10n::format(L10n::text("publish.error.unknownParticipant",
                                           "The cloud doesn't know an account for “%@”."),
                                address);
        case Kind::contentNotVerified:
            // The singular has a text of its own because withNumber changes only the digits, not
            // the words around them. A count of 0 takes the plural.
            if (count == 1)
                return L10n::text("publish.error.contentNotVerified.one",
                                  "Nothing was published: 1 photo has not passed the content "
                                  "filter (flagged as explicit, or it could not be checked).");
            return withNumber(L10n::text("publish.error.contentNotVerified",
                                         "Nothing was published: %d photos have not passed the "
                                         "content filter (flagged as explicit, or they could not "
                                         "be checked)."),
                              count);
        case Kind::busy:
            return L10n::text("publish.error.busy",
                              "Another gallery is being published. Wait for it to finish.");
        case Kind::nothingToPublish:
            return L10n::text("publish.error.nothingToPublish", "There are no photos to publish.");
        case Kind::shareWithoutURL:
            return L10n::text("publish.error.shareWithoutURL",
                              "The cloud service saved the gallery but didn't return a share "
                              "link. Check that sharing is enabled for this app.");
        case Kind::wrongGeneration:
            return L10n::text("publish.error.wrongGeneration",
                              "This gallery isn't a cloud share, so it has no sharing options.");
        case Kind::nothingToMigrate:
            return L10n::text("publish.error.nothingToMigrate",
                              "None of this gallery's photos could be downloaded from the old "
                              "public copy.");
    }
    // Reached only by a kind that no case above handles; the text is then empty.
    return {};
}

std::string PublishExportError::description() const {
    const std::string name = source.lastPathComponent();
    switch (kind) {
        case Kind::cannotDecode:
            return L10n::format(L10n::text("publish.export.cannotDecode", "“%@” couldn't be rendered."),
                                name);
        case Kind::cannotEncode:
            return L10n::format(
                L10n::text("publish.export.cannotEncode", "“%@” couldn't be saved as JPEG."), name);
        // The one export text that shows `reason`. The arguments follow the placeholders: file
        // name first, then the copy's error.
        case Kind::cannotCopy:
            return L10n::format(
                L10n::text("publish.export.cannotCopy", "“%@” couldn't be copied: %@"), name,
                reason);
    }
    return {};
}

std::string PublishError::description() const {
    switch (kind) {
        case Kind::network:
            // The rounded value picks the wording, so 0.3 and 1.0 both read "1 second" while 1.2
            // reads "2 seconds". A missing, zero or negative delay falls through to the general
            // connection text.
            if (retryAfter && *retryAfter > 0 && wholeSecondsUp(*retryAfter) == 1)
                return L10n::text("publish.error.network.retryAfter.one",
                                  "The server asked to try again in 1 second.");
            if (retryAfter && *retryAfter > 0)
                return withNumber(L10n::text("publish.error.network.retryAfter",
                                             "The server asked to try again in %d seconds."),
                                  wholeSecondsUp(*retryAfter));
            return L10n::text("publish.error.network",
                              "Couldn't reach the server. Check the connection and try again.");
        case Kind::quotaExceeded:
            return L10n::text("publish.error.quotaExceeded",
                              "Not enough online storage to publish this gallery.");
        case Kind::notSignedIn:
            // The text ends in a space because the setup text is joined straight onto it.
            return L10n::text("publish.error.notSignedIn",
                              "Publishing needs a cloud account on this computer. ") +
                   cloudAccountSetupText();
        case Kind::cancelled:
            return L10n::text("publish.error.cancelled", "Publishing was cancelled.");
        // The only kind that leaves the switch; the others return above without looking at
        // `cause`.
        case Kind::underlying:
            break;
    }
    if (const auto* service = std::get_if<PublishServiceError>(&cause))
        return service->description();
    if (const auto* exported = std::get_if<PublishExportError>(&cause))
        return exported->description();
    if (const auto* cloud = std::get_if<platform::cloud::CloudError>(&cause))
        return PublishingTexts::cloudErrorText(*cloud);
    // Only Other is left after the three checks, so this std::get finds its alternative. A
    // default-made PublishError ends here with an empty text.
    return std::get<Other>(cause).description;
}

}  // namespace quillmarsh
