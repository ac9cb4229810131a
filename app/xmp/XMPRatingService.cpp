/*
 * Reads ratings and labels from the manager's shared metadata and writes them to the image's
 * sidecar. Both setters take the same path: the write guard, checks of the input, the undo hook,
 * then write() with a Change. After a successful write they drop the manager's cached sidecar, log
 * the operation and post the notification. The process-wide memo is forgotten whether or not that
 * write succeeded.
 */
#include "app/xmp/XMPRatingService.hpp"

#include <fmt/format.h>

#include <functional>
#include <mutex>
#include <set>

#include "app/xmp/SidecarUndoHook.hpp"
#include "app/xmp/XMPOperationsLogger.hpp"
#include "app/xmp/XMPParser.hpp"
#include "app/xmp/XMPSidecarMerge.hpp"
#include "app/xmp/XMPWriteGuard.hpp"
#include "platform/Date.hpp"
#include "platform/FileSystem.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

using platform::URL;

// One change of the basic part: applied to a model for a new sidecar, or
// merged as these attributes into the text of an existing one.
struct XMPRatingService::Change {
    // Must describe the same edit as the attributes and removals below: which form is used depends
    // on whether a sidecar exists, so an edit given in one form only would be lost in the other
    // case.
    std::function<void(BasicXMPMetadata&)> apply;
    std::vector<XMPSidecarMerge::Attribute> attributes;
    std::set<std::string> remove;
};

namespace {

// The value goes between the quotes as given, so free text has to be escaped by the caller; digits
// and ISO dates need none.
XMPSidecarMerge::Attribute attribute(std::string name, std::string value) {
    return {"", std::move(name), '"', std::move(value)};
}

}  // namespace

std::string XMPRatingError::description() const {
    switch (kind) {
        case Kind::invalidRating:
            return "XMPRatingError.invalidRating";
        case Kind::failedToWrite:
            return "XMPRatingError.failedToWrite";
    }
    return {};
}

std::string XMPRatingServiceError::description() const {
    return std::visit([](const auto& e) { return e.description(); }, error);
}

XMPRatingService::XMPRatingService(std::shared_ptr<XMPSidecarManager> manager)
    : xmpManager_(std::move(manager)) {}

XMPRatingService& XMPRatingService::shared() {
    return platform::SharedInstance<XMPRatingService>::get();
}

std::int64_t XMPRatingService::rating(const URL& imageURL) {
    const auto metadata = xmpManager_->sharedMetadata(imageURL);
    // A stored 0 and a missing rating give the same answer.
    if (!metadata || !metadata->basic || !metadata->basic->rating) return 0;
    return *metadata->basic->rating;
}

std::unordered_map<URL, std::int64_t> XMPRatingService::ratings(const std::vector<URL>& imageURLs) {
    std::unordered_map<URL, std::int64_t> result;
    // A URL listed twice is looked up twice but yields one entry.
    for (const URL& url : imageURLs) result[url] = rating(url);
    return result;
}

std::optional<std::string> XMPRatingService::label(const URL& imageURL) {
    const auto metadata = xmpManager_->sharedMetadata(imageURL);
    if (!metadata || !metadata->basic || !metadata->basic->label) return std::nullopt;
    std::string text = platform::Text::trimWhitespace(*metadata->basic->label);
    if (text.empty()) return std::nullopt;
    return text;
}

// Expects the guard and the undo hook to have run already; cache, log and notification are left to
// the setter.
XMPRatingResult XMPRatingService::write(const URL& imageURL, const Change& change) {
    const platform::Date now = platform::Date::now();
    // In an existing sidecar only the changed properties and the modify date
    // are touched; whatever else it holds (develop settings of any process
    // version, crops, other schemas) stays as written. A new sidecar gets the
    // whole packet of the image's XMP. The metadata date is the model's only.
    std::vector<XMPSidecarMerge::Attribute> attributes = change.attributes;
    attributes.push_back(attribute("xmp:ModifyDate", now.iso8601(true)));
    // Passed as a callback, so the image's XMP is loaded only if the writer calls it. It captures
    // locals by reference and must not be kept beyond this call.
    auto freshModel = [&] {
        XMPMetadata metadata = xmpManager_->metadata(imageURL).value_or(XMPMetadata{});
        if (!metadata.basic) metadata.basic = BasicXMPMetadata{};
        change.apply(*metadata.basic);
        metadata.basic->modifyDate = now;
        metadata.basic->metadataDate = now;
        return metadata;
    };
    if (auto written =
            XMPWriter::updateSidecarProperties(imageURL, attributes, change.remove, freshModel);
        !written) {
        return std::unexpected(XMPRatingServiceError{written.error()});
    }
    return {};
}

XMPRatingResult XMPRatingService::setRating(std::int64_t rating, const URL& imageURL) {
    if (auto checked = XMPWriteGuard::ensureWritable(imageURL); !checked)
        return std::unexpected(XMPRatingServiceError{XMPWriterError{checked.error()}});
    // 0 is accepted and written as "0", not removed; -1 and 6 are refused. The default
    // XMPRatingError is invalidRating.
    if (rating < 0 || rating > 5) {
        XMPSidecarManager::forgetMemo(imageURL);
        return std::unexpected(XMPRatingServiceError{XMPRatingError{}});
    }

    // Called while the sidecar still has its old content, and only once the input has passed.
    SidecarUndoHook::willWriteSidecar(imageURL);
    Change change{[rating](BasicXMPMetadata& basic) { basic.rating = rating; },
                  {attribute("xmp:Rating", std::to_string(rating))},
                  {}};
    auto written = write(imageURL, change);
    if (written) {
        // Comes before the post, so an observer reading the image again does not meet the old
        // parsed copy.
        xmpManager_->invalidate(XMPWriter::sidecarURL(imageURL));
        XMPOperationsLogger::shared().log(
            "SET_RATING", imageURL.lastPathComponent(),
            fmt::format("Rating: {} star{}", rating, rating == 1 ? "" : "s"));
        platform::NotificationCenter::defaultCenter().post(
            XMPRatingChanged{.imageURL = imageURL, .rating = rating});
    }
    // Also drops the folder's listing, which a newly created sidecar would make out of date.
    XMPSidecarManager::forgetMemo(imageURL);
    return written;
}

XMPRatingResult XMPRatingService::setLabel(std::optional<std::string_view> label,
                                           const URL& imageURL) {
    if (auto checked = XMPWriteGuard::ensureWritable(imageURL); !checked)
        return std::unexpected(XMPRatingServiceError{XMPWriterError{checked.error()}});

    // Trimmed as label() trims, so the comparison below is like with like: " Red " equals a stored
    // "Red", and blank text means removal.
    std::optional<std::string> next;
    if (label) {
        std::string trimmed = platform::Text::trimWhitespace(*label);
        if (!trimmed.empty()) next = std::move(trimmed);
    }
    const std::optional<std::string> current = this->label(imageURL);
    // An unchanged label succeeds without a write, a new modify date or a notification.
    if (current == next) return {};
    // With no file at the writer's sidecar path, the label came from elsewhere, such as the
    // image's embedded packet; no sidecar is created just to remove it.
    if (current && !next && !platform::FileSystem::exists(XMPWriter::sidecarURL(imageURL).path()))
        return {};

    SidecarUndoHook::willWriteSidecar(imageURL);
    // One assignment serves both cases in the model, as an empty optional clears the label; the
    // text merge needs either an attribute or a removal.
    Change change{[next](BasicXMPMetadata& basic) { basic.label = next; }, {}, {}};
    if (next)
        change.attributes.push_back(attribute("xmp:Label", XMPWriter::xmlEscaped(*next)));
    else
        change.remove.insert("xmp:Label");
    auto written = write(imageURL, change);
    if (written) {
        xmpManager_->invalidate(XMPWriter::sidecarURL(imageURL));
        XMPOperationsLogger::shared().log("SET_LABEL", imageURL.lastPathComponent(),
                                          "Label: " + next.value_or("none"));
        platform::NotificationCenter::defaultCenter().post(
            XMPLabelChanged{.imageURL = imageURL, .label = next});
    }
    XMPSidecarManager::forgetMemo(imageURL);
    return written;
}

}  // namespace quillmarsh
