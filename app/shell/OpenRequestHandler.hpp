// Turns a request to open files or folders (the command line, the paths a
// second start hands over, a drop on the window) into browsing: the folder, or
// the file's folder with the file selected once listed, kept reachable as a
// favourite; a share link goes to the share-link opener. Main thread only.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/sharing/ShareInvitationHandler.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class AppDelegate;
class FolderManager;
class SelectionManager;

// The browser operations an open request uses.
class OpenRequestBrowser {
public:
    virtual ~OpenRequestBrowser() = default;
    virtual std::vector<platform::URL> favoriteURLs() const = 0;
    virtual void addFavorite(const platform::URL& folder) = 0;
    virtual void clearSearch() = 0;
    virtual void clearCatalogTypeSelection() = 0;
    virtual void navigateTo(const platform::URL& folder) = 0;
    // Selects the file once the folder's listing holds it; a newer reveal
    // replaces an older one.
    virtual void reveal(const platform::URL& file) = 0;
};

// The windows an open request tidies up.
class OpenRequestWindows {
public:
    virtual ~OpenRequestWindows() = default;
    // Closes every visible window that is not a sheet, except the first.
    virtual void closeAllButFirstVisibleWindow() = 0;
    // Activates the program and brings its first visible window to the front.
    virtual void activateFirstWindow() = 0;
    // Tells the user why a share link opened nothing: a warning with a
    // headline and a line of detail, which does not wait for the answer.
    virtual void tellRefusal(const std::string& headline, const std::string& detail) = 0;
};

// The browser on the shared folder manager and selection.
class FolderManagerOpenRequestBrowser final : public OpenRequestBrowser {
public:
    FolderManagerOpenRequestBrowser(FolderManager& folders, SelectionManager& selection);
    std::vector<platform::URL> favoriteURLs() const override;
    void addFavorite(const platform::URL& folder) override;
    void clearSearch() override;
    void clearCatalogTypeSelection() override;
    void navigateTo(const platform::URL& folder) override;
    void reveal(const platform::URL& file) override;

private:
    FolderManager& folders_;
    SelectionManager& selection_;
    // The folder that adding it as a favourite opened, while no navigation
    // has followed: the request's own navigation to it is then already done.
    std::optional<platform::URL> openedByAdding_;
};

enum class OpenRequestOutcome {
    nothingRequested,
    notAFileURL,
    nothingAtPath,
    notAFileOrFolder,  // a device, FIFO or socket
    openedFolder,
    openedFileFolder,
    openedShareLink,  // handed to the share-link opener
};

struct OpenRequestResult {
    OpenRequestOutcome outcome = OpenRequestOutcome::nothingRequested;
    std::optional<platform::URL> url;  // the URL acted on (or refused)
    bool addedFavorite = false;
};

// A command-line argument or handed-over text as a URL: "file:" texts and other
// "scheme://" texts are URLs, anything else a path (a relative one against
// `currentFolder`). None for an empty text or a malformed URL.
std::optional<platform::URL> openRequestURL(std::string_view argument,
                                            const std::filesystem::path& currentFolder);

// What a second start hands over for its arguments: absolute paths, file URL
// texts for paths that are not UTF-8, and URL texts for URLs that are not file
// URLs; a line for each argument that cannot be handed over (empty, malformed,
// too long).
struct OpenRequestHandover {
    std::vector<std::string> items;
    std::vector<std::string> ignored;
};
OpenRequestHandover planOpenRequestHandover(std::span<const std::string> arguments,
                                            const std::filesystem::path& currentFolder);
// The plan's items; an error names the first argument that cannot be handed over.
std::expected<std::vector<std::string>, std::string> openRequestHandoverItems(
    std::span<const std::string> arguments, const std::filesystem::path& currentFolder);

class OpenRequestHandler {
public:
    // Both must outlive the handler.
    OpenRequestHandler(OpenRequestBrowser& browser, OpenRequestWindows& windows);

    // Only the first URL is used; the others are ignored.
    OpenRequestResult openURLs(std::span<const platform::URL> urls);
    OpenRequestResult openFile(std::string_view path);
    // The texts of a command line or of a handover (see openRequestURL); only
    // the first is used. Nothing is logged; a request that opens nothing shows
    // the user nothing either.
    OpenRequestResult openArguments(std::span<const std::string> arguments,
                                    const std::filesystem::path& currentFolder);
    // Tidies the windows, checks the URL, keeps its folder a favourite and
    // enqueues the navigation (and the reveal of a file) on the main queue.
    OpenRequestResult openFromFinder(const platform::URL& url);

    // Where share links go; without one a share link is refused like any
    // other URL that is not a file's.
    void setShareLinkOpener(std::function<void(const platform::URL&)> opener) {
        shareLinks_ = std::move(opener);
    }

private:
    bool ensureFavorite(const platform::URL& folder);

    OpenRequestBrowser& browser_;
    OpenRequestWindows& windows_;
    std::function<void(const platform::URL&)> shareLinks_;
};

// The launch's share links: the container says what a link opens and the
// delegate accepts it (on the main queue); a link that opens nothing is told
// through the windows. All three must outlive the handler's work.
void acceptShareLinks(OpenRequestHandler& handler, OpenRequestWindows& windows,
                      AppDelegate& delegate, ShareLinkPorts ports = ShareLinkPorts::standard());

}  // namespace quillmarsh
