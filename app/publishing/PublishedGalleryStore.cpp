#include "app/publishing/PublishedGalleryStore.hpp"

#include <algorithm>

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
        if (entry.kind != PublishedGalleryKind::publicWeb) continue;
        for (const std::string& path : entry.sourcePaths.value_or(std::vector<std::string>{}))
            if (!path.empty())
                match.paths.insert(platform::URL::fileURL(path).standardized().path());
        const auto& ids = entry.sourceAssetIDs;
        const auto& names = entry.sourceNames;
        const std::size_t count = std::max(ids ? ids->size() : 0, names ? names->size() : 0);
        for (std::size_t i = 0; i < count; ++i) {
            const std::string id = ids && i < ids->size() ? (*ids)[i] : std::string();
            if (!id.empty())
                // One spelling for every identifier, whatever case it was stored in.
                match.assetIDs.insert(
                    platform::UUID::parse(id)
                        .transform([](const platform::UUID& uuid) { return uuid.string(); })
                        .value_or(id));
            else if (names && i < names->size() && !(*names)[i].empty())
                match.namesWithoutAssetID.insert((*names)[i]);
        }
    }
    return match;
}

WebPublishActivity& WebPublishActivity::shared() {
    return platform::SharedInstance<WebPublishActivity>::get();
}

}  // namespace quillmarsh
