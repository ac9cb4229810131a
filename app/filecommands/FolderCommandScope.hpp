// What a folder command recorded when it was given (its name, the images it
// acts on, the folder the grid showed and whether the listing was flattened)
// and the test whether it still applies to what the grid shows. A plain value,
// copied into work items; recorded and checked on the main thread, where the
// browser state lives (workers hop there synchronously).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/URL.hpp"

namespace quillmarsh {

class FolderCommandScope {
public:
    // The browser state a scope reads, answered by the folder manager.
    struct BrowserState {
        std::optional<platform::URL> currentDirectory;
        bool includeSubfolders = false;
        bool showsSearchResults = false;
        bool hasCatalogTypeSelection = false;
    };
    using BrowserStateProvider = std::function<BrowserState()>;

    // Installed at launch by the folder manager's owner; none: nothing shown.
    static void setBrowserStateProvider(BrowserStateProvider provider);
    static bool hasBrowserStateProvider();

    FolderCommandScope(std::string action, std::vector<platform::URL> urls);

    // Writes one log line each time it answers false.
    bool stillApplies() const;

    const std::string& action() const { return action_; }
    const std::vector<platform::URL>& urls() const { return urls_; }
    const std::optional<platform::URL>& folder() const { return folder_; }
    bool itemsAreFlattened() const { return itemsAreFlattened_; }

private:
    void logIgnored(const std::string& reason) const;

    std::string action_;
    std::vector<platform::URL> urls_;
    std::optional<platform::URL> folder_;
    bool itemsAreFlattened_ = false;
};

}  // namespace quillmarsh
