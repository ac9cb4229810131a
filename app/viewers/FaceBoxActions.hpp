// The face boxes' commands over the full-screen image: name or rename a face,
// make it its person's cover, take it away from its person. Naming and taking
// away write to the search index off the main thread, then on the main queue
// tell the hooks and post "BTPeopleDidChange" once, on which the boxes reload;
// a cover is written at once, waiting for the index. The index and sync get
// the image's standardised path. Main thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/viewers/FaceOrientation.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class SearchIndex;

class FaceBoxActions {
public:
    // What leaves the viewer, installed by the program; each may be empty.
    struct Hooks {
        SearchIndex* index = nullptr;  // empty: the shared index
        // A typed query should know the new name at once.
        std::function<void()> resetVocabulary;
        // Library sync is told of images whose search fields changed (when it is on).
        std::function<void(const std::vector<std::string>& paths)> noteSearchFieldsChanged;
        // The people's portraits are drawn again.
        std::function<void()> invalidatePersonThumbnails;
    };

    explicit FaceBoxActions(Hooks hooks);

    // The text trimmed; blank text, or the face's own name unchanged, writes nothing.
    // Returns whether a write started.
    bool nameFace(const FaceBox& face, std::string_view text, const platform::URL& image);
    // Only for a face with a person; done when it returns.
    bool useAsCover(const FaceBox& face);
    bool rejectFace(const FaceBox& face, const platform::URL& image);

private:
    void finish(std::vector<std::string> changedPaths) const;
    SearchIndex& index() const;

    Hooks hooks_;
};

}  // namespace quillmarsh
