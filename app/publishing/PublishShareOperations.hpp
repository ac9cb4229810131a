// What the published-galleries window asks of the publishing service: taking
// a gallery down, and the operations on shares (who may open one, inviting
// someone, turning a legacy web gallery into a share). Every callback arrives
// on the main thread.
#pragma once

#include <expected>
#include <functional>
#include <string>

#include "app/publishing/PublishError.hpp"
#include "app/publishing/PublishLinkAccess.hpp"
#include "app/publishing/PublishedGalleryEntry.hpp"
#include "app/publishing/RepublishResult.hpp"

namespace quillmarsh {

class PublishGalleryRemoval {
public:
    using VoidCompletion = std::function<void(std::expected<void, PublishError>)>;
    virtual ~PublishGalleryRemoval() = default;
    virtual void unpublish(PublishedGalleryEntry entry, VoidCompletion completion) = 0;
};

class PublishShareOperations : public PublishGalleryRemoval {
public:
    using PublishCompletion =
        std::function<void(std::expected<PublishedGalleryEntry, PublishError>)>;
    using InviteCompletion = std::function<void(std::expected<std::string, PublishError>)>;
    using TextProgress = std::function<void(const std::string&)>;
    using RepublishCompletion = std::function<void(std::expected<RepublishResult, PublishError>)>;

    // The entry with its new access.
    virtual void setLinkAccess(PublishLinkAccess access, PublishedGalleryEntry entry,
                               PublishCompletion completion) = 0;
    // The invited person's name.
    virtual void invite(std::string address, PublishedGalleryEntry entry,
                        InviteCompletion completion) = 0;
    virtual void republishAsShare(PublishedGalleryEntry entry, TextProgress progress,
                                  RepublishCompletion completion) = 0;
};

}  // namespace quillmarsh
