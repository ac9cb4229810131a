#include "app/viewers/FaceBoxActions.hpp"

#include "app/search/SearchIndex.hpp"
#include "app/search/SearchNotifications.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

FaceBoxActions::FaceBoxActions(Hooks hooks) : hooks_(std::move(hooks)) {}

SearchIndex& FaceBoxActions::index() const {
    return hooks_.index ? *hooks_.index : SearchIndex::shared();
}

bool FaceBoxActions::nameFace(const FaceBox& face, std::string_view text,
                              const platform::URL& image) {
    const std::string name = platform::Text::trimWhitespace(text);
    if (name.empty() || (face.name && *face.name == name)) return false;
    platform::DispatchQueue::global(platform::QoS::userInitiated)
        .async([self = *this, face, name, path = image.standardized().path()] {
            self.index().nameFace(face.id, face.personID, name);
            if (self.hooks_.resetVocabulary) self.hooks_.resetVocabulary();
            // The image's path, then every image of the person, this one included.
            std::vector<std::string> changed{path};
            if (face.personID)
                self.index().perform([&] {
                    for (auto& other : self.index().paths(*face.personID))
                        changed.push_back(std::move(other));
                });
            self.finish(std::move(changed));
        });
    return true;
}

bool FaceBoxActions::useAsCover(const FaceBox& face) {
    if (!face.personID) return false;
    // Here, waiting for the index's queue; then the portraits and the news.
    index().perform([&] { index().setCoverFace(face.id, *face.personID); });
    if (hooks_.invalidatePersonThumbnails) hooks_.invalidatePersonThumbnails();
    platform::NotificationCenter::defaultCenter().post(PeopleDidChange{});
    return true;
}

bool FaceBoxActions::rejectFace(const FaceBox& face, const platform::URL& image) {
    if (!face.personID) return false;
    platform::DispatchQueue::global(platform::QoS::userInitiated)
        .async([self = *this, face, path = image.standardized().path()] {
            self.index().perform([&] { self.index().rejectFace(face.id, *face.personID); });
            self.finish({path});
        });
    return true;
}

void FaceBoxActions::finish(std::vector<std::string> changedPaths) const {
    platform::DispatchQueue::main().async([hooks = hooks_, changedPaths = std::move(changedPaths)] {
        if (!changedPaths.empty() && hooks.noteSearchFieldsChanged)
            hooks.noteSearchFieldsChanged(changedPaths);
        if (hooks.invalidatePersonThumbnails) hooks.invalidatePersonThumbnails();
        platform::NotificationCenter::defaultCenter().post(PeopleDidChange{});
    });
}

}  // namespace quillmarsh
