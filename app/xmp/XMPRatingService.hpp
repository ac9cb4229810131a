// Reads and changes an image's star rating (xmp:Rating, 0 to 5) and colour label
// (xmp:Label); in an existing sidecar only they and the two dates change. Any
// thread; notifications are posted on the calling thread.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "app/xmp/XMPColorLabel.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "app/xmp/XMPWriter.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

struct XMPRatingError {
    enum class Kind { invalidRating, failedToWrite };
    Kind kind = Kind::invalidRating;
    std::string description() const;
};

// The service's own refusal, or the guard's, the writer's or the file system's.
struct XMPRatingServiceError {
    std::variant<XMPRatingError, XMPWriterError> error;

    std::string description() const;
    const XMPRatingError* ratingError() const { return std::get_if<XMPRatingError>(&error); }
    const XMPWriterError* writerError() const { return std::get_if<XMPWriterError>(&error); }
};

using XMPRatingResult = std::expected<void, XMPRatingServiceError>;

// Posted on the calling thread after an image's rating was written.
struct XMPRatingChanged {
    static constexpr std::string_view name = "XMPRatingChanged";
    platform::URL imageURL;
    std::int64_t rating = 0;
};

// Posted on the calling thread after an image's label was written.
struct XMPLabelChanged {
    static constexpr std::string_view name = "XMPLabelChanged";
    platform::URL imageURL;
    std::optional<std::string> label;  // none when it was removed
};

class XMPRatingService {
public:
    explicit XMPRatingService(
        std::shared_ptr<XMPSidecarManager> manager = std::make_shared<XMPSidecarManager>());
    virtual ~XMPRatingService() = default;

    static XMPRatingService& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;

    XMPSidecarManager& xmpManager() const { return *xmpManager_; }

    // The rating as stored (not clamped); 0 without one.
    virtual std::int64_t rating(const platform::URL& imageURL);
    virtual XMPRatingResult setRating(std::int64_t rating, const platform::URL& imageURL);
    virtual std::unordered_map<platform::URL, std::int64_t> ratings(
        const std::vector<platform::URL>& imageURLs);
    // The label text, trimmed; none when absent or empty. XMPColorLabel::fromLabelText
    // reads it as one of the five labels.
    virtual std::optional<std::string> label(const platform::URL& imageURL);
    // Sets the trimmed text, or removes the label for none or blank text.
    virtual XMPRatingResult setLabel(std::optional<std::string_view> label,
                                     const platform::URL& imageURL);

private:
    struct Change;
    XMPRatingResult write(const platform::URL& imageURL, const Change& change);

    std::shared_ptr<XMPSidecarManager> xmpManager_;
};

}  // namespace quillmarsh
