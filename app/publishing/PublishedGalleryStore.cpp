#include "app/publishing/PublishedGalleryStore.hpp"

#include "platform/SharedInstance.hpp"
#include "platform/URL.hpp"
#include "platform/UUID.hpp"

namespace quillmarsh {

PublishedGalleryStore& PublishedGalleryStore::shared() {
    return platform::SharedInstance<PublishedGalleryStore>::get();
}

BTPublishedGalleryRecord::Match PublishedGalleryStore::publicWebMatch() const {
    BTPublishedGalleryRecord::Match match;
    for (const PublishedGalleryEntry& entry : entries.get()) {
        if (entry.kind != PublishDestination::publicWeb) continue;
        for (const PublishedGalleryEntry::Source& source : entry.sources) {
            if (!source.path.empty())
                match.paths.insert(platform::URL::fileURL(source.path).standardized().path());
            if (!source.assetID.empty())
                // One spelling for every identifier, whatever case it was stored in.
                match.assetIDs.insert(
                    platform::UUID::parse(source.assetID)
                        .transform([](const platform::UUID& id) { return id.string(); })
                        .value_or(source.assetID));
            else if (!source.name.empty())
                match.namesWithoutAssetID.insert(source.name);
        }
    }
    return match;
}

WebPublishActivity& WebPublishActivity::shared() {
    return platform::SharedInstance<WebPublishActivity>::get();
}

}  // namespace quillmarsh
