// What the space-map pane shows, decided outside Qt: the shown folder (the
// deepest favourite around the current folder in overview), the listing built
// on a background queue (one build in flight, the latest trigger pending),
// results dropped unless folder and settings still match, the scene handed to
// the treemap and the summary line. Main queue; builds on the work queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/spacemap/SpaceMapLayout.hpp"
#include "app/spacemap/SpaceMapListing.hpp"
#include "app/spacemap/SpaceMapTreeBuilder.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {

namespace SpaceMapDefaults {
inline constexpr platform::DefaultsKey<bool> overview{"spaceMapOverview", true};
inline constexpr platform::DefaultsKey<bool> photosOnly{"spaceMapPhotosOnly", true};
}  // namespace SpaceMapDefaults

struct SpaceMapFavorite {
    platform::URL url;
    bool isPhoto = false;
};

// Overview: the deepest favourite folder that is or holds the current one.
std::optional<platform::URL> spaceMapShownFolder(const std::optional<platform::URL>& current,
                                                 const std::vector<SpaceMapFavorite>& favorites,
                                                 bool overview);

using SpaceMapByteText = std::function<std::string(std::int64_t)>;

// The summary line: the folder's name, its size and counts (or "…" while a
// first build of an empty listing runs), the folders still scanned, and in
// overview the current folder after " › "; "—" without a folder.
std::string spaceMapSummary(const SpaceMapListing& listing, bool isScanning, bool overview,
                            const std::optional<platform::URL>& current,
                            const SpaceMapByteText& bytes);

// Whether the treemap needs the listing again: one hash over the folder, the
// overview flag, the totals and, depth first, every entry's path, size and
// pending flag; names and families left out. Stable within one run.
std::string spaceMapListingSignature(const SpaceMapListing& listing, bool overview);
// The signature no listing has: what the treemap was last given before any.
inline const std::string kSpaceMapNoSignature = "∅";

// The status line: "—" without a selected item, else its name, its size when
// the listing holds it, and its path.
struct SpaceMapStatus {
    std::string name;
    std::optional<std::string> size;
    std::string path;  // empty for "—"
    // The parts joined by " · ".
    std::string text() const;
};
SpaceMapStatus spaceMapStatus(const std::optional<platform::URL>& selected,
                              const SpaceMapListing& listing, const SpaceMapByteText& bytes);

// The scene root for the treemap: families as positions, 6 for folders,
// negative sizes drawn as 0 with the size text of the stored value.
SpaceMapSceneEntry spaceMapSceneRoot(const SpaceMapListing& listing, const SpaceMapByteText& bytes);

class SpaceMapPaneModel {
public:
    struct Request {
        std::optional<platform::URL> current;
        std::vector<SpaceMapFavorite> favorites;
        bool overview = true;
        bool photosOnly = true;
    };
    struct Result {
        Request request;
        std::optional<platform::URL> shown;
        SpaceMapListing listing;
        std::string summary;
        std::string signature;  // spaceMapListingSignature of listing and overview
        // The listing differs from the one last applied (by signature): only
        // then has the treemap anything new to lay out.
        bool changesScene = true;
    };

    SpaceMapPaneModel(std::shared_ptr<SpaceMapIndex> index, SpaceMapByteText bytes,
                      platform::DispatchQueue work =
                          platform::DispatchQueue::global(platform::QoS::userInitiated));

    // Asks for a new listing; the result arrives through onResult on the main
    // queue (at once, empty, without a current folder).
    void reload(Request request);
    std::function<void(const Result&)> onResult;
    const std::optional<Result>& current() const { return current_; }
    // From a reload with a current folder until a result for the latest
    // request is applied.
    bool isScanning() const { return scanning_; }
    // The summary line of the listing on screen.
    std::string summary() const;

    // The map's own choice: kept while the browser selects it or an item
    // that holds it; returns the item of the current folder to select.
    platform::URL choose(const platform::URL& chosen);
    void reconcile(const std::optional<platform::URL>& browserSelection);
    const std::optional<platform::URL>& mapSelection() const { return mapSelection_; }

private:
    void start(Request request);
    void finished(Result result);

    std::shared_ptr<SpaceMapIndex> index_;
    SpaceMapByteText bytes_;
    bool building_ = false;
    std::optional<Request> pending_;
    platform::DispatchQueue work_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    Request latest_;
    std::optional<Result> current_;
    std::string appliedSignature_ = kSpaceMapNoSignature;
    bool scanning_ = false;
    std::optional<platform::URL> mapSelection_;
};

}  // namespace quillmarsh
