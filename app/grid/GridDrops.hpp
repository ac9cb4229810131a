// What the grid does with drops: a sidecar dropped on an image gives the
// image that sidecar's develop settings in one undo step; files dragged in
// from elsewhere take the browser to the first one's folder (and select the
// file), never copying or moving anything. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/grid/MGGridItem.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class GridDrops {
public:
    static constexpr double refreshDelay = 0.4;  // seconds after a sidecar drop

    struct Services {
        std::function<void(const std::string&)> log;
        std::function<void()> refreshFolder;
        // Leaves any search and catalogue type selection.
        std::function<void()> leaveSearch;
        std::function<void(const platform::URL& folder)> navigateTo;
        // Selects the image once the folder's listing holds it.
        std::function<void(const platform::URL& image)> reveal;
        GridReadOnlyShareCheck readOnlyShare;
    };

    explicit GridDrops(Services services);

    void dropXMPFile(const platform::URL& sidecar, const MGGridItem& target);
    void dropFinderURLs(const std::vector<platform::URL>& urls);

private:
    Services services_;
};

}  // namespace quillmarsh
