/*
 * Turns arguments, paths and URLs into a URL to act on, and prepares such arguments as texts for a
 * handover to a running program. Both ways read a text through openRequestURL, so it means the
 * same whether it is opened here or handed over. Once there is a URL, openFromFinder checks it and
 * makes its folder a favourite at once, but leaves the navigation to a block on the main queue.
 * Between those two steps the browser adapter remembers whether adding the favourite has already
 * opened the folder.
 */
#include "app/shell/OpenRequestHandler.hpp"

#include <fmt/format.h>

#include <memory>
#include <utility>

#include "app/browser/SelectionManager.hpp"
#include "app/folders/FolderManager.hpp"
#include "app/log/FileLogger.hpp"
#include "app/shell/AppDelegate.hpp"
#include "app/shell/OpenRequestChannel.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/FileSystem.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

FolderManagerOpenRequestBrowser::FolderManagerOpenRequestBrowser(FolderManager& folders,
                                                                 SelectionManager& selection)
    : folders_(folders), selection_(selection) {}

std::vector<platform::URL> FolderManagerOpenRequestBrowser::favoriteURLs() const {
    return folders_.favoriteURLs();
}
void FolderManagerOpenRequestBrowser::addFavorite(const platform::URL& folder) {
    // With no folder open, the first favourite opens itself.
    const bool noneOpen = !folders_.currentDirectory.get();
    // noneOpen has to be read before this call, because the call itself can set the current
    // directory.
    folders_.addFavorite(folder);
    if (noneOpen && folders_.currentDirectory.get() == folder) openedByAdding_ = folder;
}
void FolderManagerOpenRequestBrowser::clearSearch() {
    folders_.clearSearch();
}
void FolderManagerOpenRequestBrowser::clearCatalogTypeSelection() {
    folders_.clearCatalogTypeSelection();
}
void FolderManagerOpenRequestBrowser::navigateTo(const platform::URL& folder) {
    // Whichever navigation comes first takes the note and clears it, so it spares one navigation
    // at most; a later request navigates as usual.
    const auto opened = std::exchange(openedByAdding_, std::nullopt);
    // Both tests are needed: the request's navigation runs later from the main queue, and if
    // another folder has become current meanwhile, it still has to go back to its own.
    if (opened == folder && folders_.currentDirectory.get() == folder) return;
    folders_.navigateTo(folder, std::nullopt);
}
void FolderManagerOpenRequestBrowser::reveal(const platform::URL& file) {
    selection_.reveal(file);
}

std::optional<platform::URL> openRequestURL(std::string_view argument,
                                            const std::filesystem::path& currentFolder) {
    if (argument.empty()) return std::nullopt;
    // The prefix test catches forms such as "file:/tmp/a", which hold no "://". The second test
    // looks anywhere in the text, not just at its start.
    if (argument.starts_with("file:") || argument.find("://") != std::string_view::npos)
        return platform::URL::fromString(argument);
    std::filesystem::path path(argument);
    if (path.is_relative()) path = currentFolder / path;
    return platform::URL::fileURL(path.string());
}

// Goes on past an unusable argument: each one ends up either in items or as a line in ignored, in
// argument order. {"a.txt", "", "b.txt"} gives two items and one line.
OpenRequestHandover planOpenRequestHandover(std::span<const std::string> arguments,
                                            const std::filesystem::path& currentFolder) {
    OpenRequestHandover plan;
    plan.items.reserve(arguments.size());
    for (const std::string& argument : arguments) {
        if (argument.empty()) {
            plan.ignored.push_back("an empty argument was ignored");
            continue;
        }
        // Relative paths are resolved here because the receiving process may have a different
        // current folder.
        std::optional<platform::URL> url = openRequestURL(argument, currentFolder);
        if (!url) {
            plan.ignored.push_back(fmt::format("'{}' is neither a path nor a URL",
                                               logValue(argument)));
            continue;
        }
        std::string item = url->isFileURL() ? url->path() : url->absoluteString();
        // A file URL carries any bytes of a path, percent-encoded.
        if (!platform::Text::isValidUTF8(item)) item = url->absoluteString();
        // Measured on the finished text, not on the argument: making a path absolute lengthens it,
        // and percent-encoding turns one byte into three, so 1500 bytes of 0xFF take 4500 and
        // exceed the 4096 allowed.
        if (item.size() > OpenRequestLimits::maxItemBytes) {
            plan.ignored.push_back(fmt::format("'{}…' is longer than {} bytes",
                                               logValue(argument.substr(0, 60)),
                                               OpenRequestLimits::maxItemBytes));
            continue;
        }
        plan.items.push_back(std::move(item));
    }
    return plan;
}

std::expected<std::vector<std::string>, std::string> openRequestHandoverItems(
    std::span<const std::string> arguments, const std::filesystem::path& currentFolder) {
    OpenRequestHandover plan = planOpenRequestHandover(arguments, currentFolder);
    // One unusable argument fails the whole handover, even when the others are fine. No arguments
    // at all give an empty list, not an error.
    if (!plan.ignored.empty()) return std::unexpected(plan.ignored.front());
    return std::move(plan.items);
}

OpenRequestHandler::OpenRequestHandler(OpenRequestBrowser& browser, OpenRequestWindows& windows)
    : browser_(browser), windows_(windows) {}

OpenRequestResult OpenRequestHandler::openURLs(std::span<const platform::URL> urls) {
    if (urls.empty())
        return OpenRequestResult{.outcome = OpenRequestOutcome::nothingRequested,
                                 .url = std::nullopt,
                                 .addedFavorite = false};
    return openFromFinder(urls.front());
}

OpenRequestResult OpenRequestHandler::openFile(std::string_view path) {
    return openFromFinder(platform::URL::fileURL(path));
}

OpenRequestResult OpenRequestHandler::openArguments(std::span<const std::string> arguments,
                                                    const std::filesystem::path& currentFolder) {
    if (arguments.empty()) return openURLs({});
    std::optional<platform::URL> url = openRequestURL(arguments.front(), currentFolder);
    if (!url) {
        // Tidied as for any URL that opens nothing.
        windows_.closeAllButFirstVisibleWindow();
        windows_.activateFirstWindow();
        return OpenRequestResult{.outcome = OpenRequestOutcome::notAFileURL,
                                 .url = std::nullopt,
                                 .addedFavorite = false};
    }
    return openFromFinder(*url);
}

OpenRequestResult OpenRequestHandler::openFromFinder(const platform::URL& url) {
    // Share links are taken out first because the file check below would refuse them; the other
    // windows stay open for them. The opener is tested as well, since calling an empty
    // std::function throws.
    if (shareLinks_ && isShareLink(url)) {
        windows_.activateFirstWindow();
        shareLinks_(url);
        return OpenRequestResult{
            .outcome = OpenRequestOutcome::openedShareLink, .url = url, .addedFavorite = false};
    }
    // The windows are tidied and the first one brought forward before the
    // URL is looked at: a request that opens nothing leaves them so too.
    windows_.closeAllButFirstVisibleWindow();
    windows_.activateFirstWindow();
    if (!url.isFileURL())
        return OpenRequestResult{
            .outcome = OpenRequestOutcome::notAFileURL, .url = url, .addedFavorite = false};
    const std::string path = url.standardized().path();
    if (!platform::FileSystem::exists(path))
        return OpenRequestResult{
            .outcome = OpenRequestOutcome::nothingAtPath, .url = url, .addedFavorite = false};
    // The entry can vanish between exists() and stat(); info is then empty and the request ends as
    // notAFileOrFolder.
    const auto info = platform::FileSystem::stat(path);
    const bool isDirectory = info && info->type == platform::FileType::directory;
    if (!info || (!isDirectory && info->type != platform::FileType::file))
        return OpenRequestResult{
            .outcome = OpenRequestOutcome::notAFileOrFolder, .url = url, .addedFavorite = false};

    // Through this local reference the queued blocks capture the browser and not this, so they
    // need the browser, but not the handler, to exist when they run.
    OpenRequestBrowser& browser = browser_;
    if (isDirectory) {
        const platform::URL folder = platform::URL::fileURL(path, true);
        // Done before the block is queued, so that addFavorite has noted a folder it opened by the
        // time navigateTo looks for the note.
        const bool added = ensureFavorite(folder);
        // The result does not wait for this block: openedFolder means that the navigation is
        // queued, not that the folder is showing.
        platform::DispatchQueue::main().async([&browser, folder] {
            browser.clearSearch();
            browser.clearCatalogTypeSelection();
            browser.navigateTo(folder);
        });
        return OpenRequestResult{
            .outcome = OpenRequestOutcome::openedFolder, .url = folder, .addedFavorite = added};
    }
    const platform::URL file = platform::URL::fileURL(path);
    const platform::URL folder = file.deletingLastPathComponent();
    const bool added = ensureFavorite(folder);
    platform::DispatchQueue::main().async([&browser, folder, file] {
        browser.clearSearch();
        browser.clearCatalogTypeSelection();
        browser.navigateTo(folder);
        browser.reveal(file);
    });
    return OpenRequestResult{
        .outcome = OpenRequestOutcome::openedFileFolder, .url = file, .addedFavorite = added};
}

bool OpenRequestHandler::ensureFavorite(const platform::URL& folder) {
    // Compared by standardized path: "/a/b/", "/a/./b" and "/a/b" are one favourite.
    const std::string wanted = comparablePath(folder);
    for (const platform::URL& favorite : browser_.favoriteURLs())
        if (comparablePath(favorite) == wanted) return false;
    browser_.addFavorite(folder);
    return true;
}

void acceptShareLinks(OpenRequestHandler& handler, OpenRequestWindows& windows,
                      AppDelegate& delegate, ShareLinkPorts ports) {
    // The opener owns the ports but holds the windows and the delegate by reference; setting it
    // replaces an earlier opener.
    handler.setShareLinkOpener([&windows, &delegate, ports = std::move(ports)](const platform::URL& link) {
        openShareLink(
            link, ports,
            [&delegate](const platform::cloud::CKShareMetadata& metadata) {
                delegate.userDidAcceptShare(metadata);
            },
            [&windows](const std::string& headline, const std::string& detail) {
                windows.tellRefusal(headline, detail);
            });
    });
}

}  // namespace quillmarsh
