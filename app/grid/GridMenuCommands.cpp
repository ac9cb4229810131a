/*
 * Carries out the command of a chosen context menu item. perform() sorts items by command and
 * passes either the clicked file alone or the builder's targets for it to a callback in actions_,
 * to the bridge or to one of the private methods. Callbacks are optional: an unset one makes its
 * command do nothing, or leaves out that one step of a longer flow. The search for similar photos
 * is the one command that leaves the calling thread, going through workQueue_ and returning its
 * outcome on the main queue.
 */
#include "app/grid/GridMenuCommands.hpp"

#include <array>
#include <nlohmann/json.hpp>
#include <type_traits>
#include <variant>

#include "app/xmp/XMPColorLabel.hpp"
#include "camera-raw/RawDevelopClipboard.hpp"
#include "platform/AlertSound.hpp"
#include "platform/L10n.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {

namespace {

// Tried in this order by openInPhotoshop, and the first identifier that yields an application
// wins: with both the unversioned one and the 2025 one present, the unversioned one opens the
// file.
constexpr std::array<std::string_view, 4> photoshopIdentifiers{
    "com.adobe.Photoshop", "com.adobe.Photoshop-2023", "com.adobe.Photoshop-2024",
    "com.adobe.Photoshop-2025"};

}  // namespace

GridMenuCommands::GridMenuCommands(const GridContextMenuBuilder& builder, GridCommandBridge& bridge,
                                   GridMenuActions actions, platform::DispatchQueue workQueue)
    : builder_(builder),
      bridge_(bridge),
      actions_(std::move(actions)),
      workQueue_(std::move(workQueue)) {}

// Calling an empty std::function throws std::bad_function_call, so the actions of perform() go
// through this check. An empty list of files is still passed on; the action has to cope with it.
void GridMenuCommands::call(const GridMenuActions::Files& action,
                            const std::vector<platform::URL>& urls) {
    if (action) action(urls);
}

void GridMenuCommands::call(const GridMenuActions::File& action, const platform::URL& url) {
    if (action) action(url);
}

void GridMenuCommands::perform(const GridMenuItem& item) {
    // Handled before the URL check below, so a custom item works without a URL or with one that is
    // not a file.
    if (item.command == GridMenuCommand::custom) {
        if (item.perform) item.perform();
        return;
    }
    // From here on item.url is set and names a file. setColorLabel() dereferences it without a
    // check of its own and relies on this line.
    if (!item.url || !item.url->isFileURL()) return;
    const platform::URL& url = *item.url;
    // A lambda, so the builder works out the targets only for the commands that act on several
    // files. For those it runs even when the action turns out to be unset, since the argument is
    // evaluated before call() looks.
    auto targets = [&] { return builder_.targetURLs(url); };
    switch (item.command) {
        case GridMenuCommand::none:
        case GridMenuCommand::custom:
            return;
        case GridMenuCommand::openFolder:
            return call(actions_.openFolder, url);
        case GridMenuCommand::showInFileManager:
            return call(actions_.reveal, url);
        // A file without a suite entry is passed over in silence. The alert sounds when there is
        // an entry but the action is unset or returns false.
        case GridMenuCommand::openSuiteDocument: {
            const auto& suiteEntry = builder_.services().suiteEntry;
            const auto entry = suiteEntry ? suiteEntry(url) : std::nullopt;
            if (entry && (!actions_.openSuiteDocument || !actions_.openSuiteDocument(*entry)))
                platform::playAlertSound();
            return;
        }
        case GridMenuCommand::requestOriginal:
            return call(actions_.requestOriginals, targets());
        case GridMenuCommand::sendOriginalToShare:
            return call(actions_.sendOriginalsToShare, targets());
        case GridMenuCommand::exportRecognizedTags:
            return call(actions_.exportRecognizedTags, targets());
        case GridMenuCommand::exportPeople:
            return call(actions_.exportPeople, targets());
        case GridMenuCommand::convert:
            return call(actions_.convert, targets());
        case GridMenuCommand::publishOnline:
            return call(actions_.publishOnline, targets());
        case GridMenuCommand::openWith:
            return call(actions_.openWith, targets());
        case GridMenuCommand::openWebPage:
            return call(actions_.openWebPage, url);
        case GridMenuCommand::copyWebLink:
            return call(actions_.copyWebLink, url);
        case GridMenuCommand::edit:
            return call(actions_.edit, url);
        case GridMenuCommand::openInKestrelgrainPro:
            return openInKestrelgrainPro(url);
        case GridMenuCommand::rename:
            return call(actions_.rename, url);
        case GridMenuCommand::findSimilar:
            return findSimilar(url);
        case GridMenuCommand::openInPhotoshop:
            return openInPhotoshop(url);
        case GridMenuCommand::rotateClockwise:
            // Rotation goes to the bridge with a list of one, the clicked file, and does not ask
            // for targets().
            return bridge_.rotate(RotationDirection::clockwise, {url});
        case GridMenuCommand::rotateCounterClockwise:
            return bridge_.rotate(RotationDirection::counterClockwise, {url});
        case GridMenuCommand::resetTransformations:
            return resetTransformations(url);
        case GridMenuCommand::setRating:
            return bridge_.rateFromMenu(item.tag, url);
        case GridMenuCommand::setColorLabel:
            return setColorLabel(item);
        // Both commands share one callback and need the item's versionURL; the last argument is
        // true for a branch and false for a revert.
        case GridMenuCommand::historyRevert:
        case GridMenuCommand::historyBranch:
            if (item.versionURL && actions_.history)
                actions_.history(url, *item.versionURL,
                                 item.command == GridMenuCommand::historyBranch);
            return;
    }
}

void GridMenuCommands::setColorLabel(const GridMenuItem& item) {
    std::vector<platform::URL> targets = builder_.targetURLs(*item.url);
    // With no targets the bridge is not called at all.
    if (targets.empty()) return;
    // The titles name the labels; "None" takes the label off.
    bridge_.setColorLabel(XMPColorLabel::fromRawValue(item.title), std::move(targets));
}

void GridMenuCommands::findSimilar(const platform::URL& url) {
    if (!actions_.findSimilar) return;
    // The job captures copies of the URL and the three callbacks and not `this`, so it can still
    // finish after this object is gone. Anything added to it should be captured by value too.
    workQueue_.async([url, find = actions_.findSimilar, present = actions_.presentSearch,
                      inform = actions_.inform] {
        SearchEngine::SimilarOutcome outcome = find(url);
        platform::DispatchQueue::main().async(
            [outcome = std::move(outcome), present, inform]() mutable {
                // A result set goes to `present`, every other outcome to `inform` as a title and
                // an explanation. The final else takes whatever alternative is left, so a new kind
                // of outcome would compile and show the "No similar photos yet" text unless it
                // gets a branch of its own.
                std::visit(
                    [&](auto& result) {
                        using Result = std::decay_t<decltype(result)>;
                        // if constexpr drops the branches that do not match, so `result.reason`
                        // has to exist only in ModelsMissing.
                        if constexpr (std::is_same_v<Result, SearchResultSet>) {
                            if (present) present(std::move(result));
                        } else if (inform) {
                            if constexpr (std::is_same_v<Result, SearchEngine::ModelsMissing>)
                                inform(
                                    platform::L10n::text("Find Similar needs the picture models",
                                                         "Find Similar needs the picture models"),
                                    result.reason);
                            else if constexpr (std::is_same_v<Result, SearchEngine::NotAnalyzed>)
                                inform(platform::L10n::text("This photo has not been analyzed yet",
                                                            "This photo has not been analyzed yet"),
                                       platform::L10n::text(
                                           "grid.findSimilar.notAnalyzed",
                                           "The on-device analysis runs in the background, "
                                           "after the thumbnail of a photo has been made, and "
                                           "it stops while you are working. It can be turned "
                                           "off in Settings ▸ Search."));
                            else
                                inform(platform::L10n::text("No similar photos yet",
                                                            "No similar photos yet"),
                                       platform::L10n::text(
                                           "grid.findSimilar.nothingFound",
                                           "There is no other analyzed photo to compare this "
                                           "one with. The analysis runs in the background; try "
                                           "again once more of your library has been through "
                                           "it."));
                        }
                    },
                    outcome);
            });
    });
}

void GridMenuCommands::resetTransformations(const platform::URL& url) {
    // The false turns off exceptions: malformed text gives a discarded JSON value instead of a
    // throw, and the outcome is judged by whether a payload comes back.
    const nlohmann::json json = nlohmann::json::parse(resetTransformationsPayload, nullptr, false);
    auto payload = cameraraw::DevelopPayload::fromJSON(json);
    if (!payload) return platform::playAlertSound();
    cameraraw::RawDevelopClipboard::applyAsUndoTransaction(std::move(*payload), {url},
                                                           "APPLY_DEVELOP", "");
}

void GridMenuCommands::openInPhotoshop(const platform::URL& clicked) {
    const platform::URL url = clicked.standardized();
    std::optional<platform::URL> application;
    // The assignment inside the condition keeps the match after the break; if no identifier
    // matches, `application` ends up empty.
    for (std::string_view identifier : photoshopIdentifiers)
        if (actions_.application && (application = actions_.application(identifier))) break;
    if (application) return openWith(url, *application, "Error opening in Photoshop: ");
    if (actions_.log) actions_.log("Adobe Photoshop not found");
    if (!actions_.ask) return;
    const bool ownEditor = actions_.ask(
        "Adobe Photoshop non è installato",
        "Su questo computer non c'è nessuna versione di Photoshop che possa aprire “" +
            url.lastPathComponent() + "”. Puoi lavorare la foto nell'editor di Quillmarsh.",
        "Apri nell'editor di Quillmarsh", "Annulla");
    // True stands for the first button, the one that opens the built-in editor.
    if (ownEditor) call(actions_.openInEditor, url);
}

void GridMenuCommands::openWith(const platform::URL& url, const platform::URL& application,
                                std::string_view failureLine) {
    if (!actions_.openWithApplication) return;
    // The callback returns an error text on failure and nothing on success. A failure is only
    // logged, after the caller's prefix, and is dropped when there is no log.
    if (const auto error = actions_.openWithApplication({url}, application); error && actions_.log)
        actions_.log(std::string(failureLine) + *error);
}

void GridMenuCommands::openInKestrelgrainPro(const platform::URL& clicked) {
    const platform::URL url = clicked.standardized();
    const std::string identifier(kestrelgrainProIdentifier);
    if (const auto application =
            actions_.application ? actions_.application(identifier) : std::nullopt)
        return openWith(url, *application, "❌ Error opening in Kestrelgrain Pro: ");
    if (actions_.log) actions_.log("❌ Kestrelgrain Pro (" + identifier + ") not found");
    if (!actions_.choose) return;
    // The answer is an index into the button list: 0 downloads, 1 opens the editor, 2 cancels.
    // Reordering the buttons means changing the two checks below.
    const std::size_t answer = actions_.choose(
        "Kestrelgrain Pro non è installato",
        "Per aprire “" + url.lastPathComponent() + "” in Kestrelgrain Pro serve l'applicazione " +
            "(bundle " + identifier + "), che su questo computer non c'è.\n\n" +
            "Puoi scaricarla dal nostro sito, oppure lavorare la foto qui nell'editor di "
            "Quillmarsh.",
        {"Scarica dal sito", "Apri nell'editor di Quillmarsh", "Annulla"});
    if (answer == 1) return call(actions_.openInEditor, url);
    // Cancel and any other index end here, so only 0 goes on to the download page.
    if (answer != 0) return;
    std::optional<platform::URL> page;
    if (const auto setting = platform::UserDefaults::standard().stringForKey(
            GridDefaults::kestrelgrainProDownloadURL.key()))
        page = platform::URL::fromString(*setting);
    // Only web addresses are accepted from the setting. One with a file scheme parses as a URL but
    // is still replaced by the built-in page, as is a setting that is missing or does not parse.
    const auto web = [](const std::optional<platform::URL>& address) {
        return address && (address->scheme() == "https" || address->scheme() == "http");
    };
    if (!web(page)) page = platform::URL::fromString(std::string(kestrelgrainProDownloadPage));
    // Reached with no page only when the built-in address itself fails to parse.
    if (!page) return;
    if (actions_.log)
        actions_.log("🌐 Kestrelgrain Pro: apro la pagina di download " + page->absoluteString());
    call(actions_.openAddress, *page);
}

}  // namespace quillmarsh
