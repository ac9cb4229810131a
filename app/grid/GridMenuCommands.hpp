// What the grid's context-menu items do. Ratings, rotation and the reset of
// transformations change only the clicked photo; labels, exports,
// conversion, originals, publishing and open-with take the menu's target
// photos. Ratings, labels and turns go through the grid's command bridge;
// the rest is handed to the services installed at launch (an unset one does
// nothing). Main thread only; the searches run on the work queue.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/folders/BrowserSuiteDocuments.hpp"
#include "app/grid/GridCommandBridge.hpp"
#include "app/grid/GridContextMenu.hpp"
#include "app/grid/GridDefaults.hpp"
#include "app/search/SearchEngine.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

struct GridMenuActions {
    using Files = std::function<void(const std::vector<platform::URL>&)>;
    using File = std::function<void(const platform::URL&)>;

    File openFolder;
    File reveal;
    std::function<bool(const SuiteCatalogEntry&)> openSuiteDocument;
    Files requestOriginals;
    Files sendOriginalsToShare;
    Files exportRecognizedTags;
    Files exportPeople;
    Files convert;
    Files publishOnline;
    Files openWith;
    File openWebPage;
    File copyWebLink;
    File edit;
    File rename;
    // The program's own RAW editor.
    File openInEditor;
    std::function<void(const platform::URL& image, const platform::URL& version, bool branch)>
        history;
    std::function<SearchEngine::SimilarOutcome(const platform::URL&)> findSimilar;
    std::function<void(SearchResultSet)> presentSearch;
    // An informational alert with one "OK" button.
    std::function<void(const std::string& message, const std::string& text)> inform;
    // A warning alert; true for the first button.
    std::function<bool(const std::string& message, const std::string& text,
                       const std::string& accept, const std::string& cancel)>
        ask;
    // An installed application by its identifier.
    std::function<std::optional<platform::URL>(std::string_view identifier)> application;
    // Why the application could not be started; none once it was.
    std::function<std::optional<std::string>(const std::vector<platform::URL>& files,
                                             const platform::URL& application)>
        openWithApplication;
    // A warning alert with the buttons in order; the index of the one pressed.
    std::function<std::size_t(const std::string& message, const std::string& text,
                              const std::vector<std::string>& buttons)>
        choose;
    // A web address in the user's browser.
    File openAddress;
    std::function<void(const std::string&)> log;
};

class GridMenuCommands {
public:
    // `builder` and `bridge` must outlive the commands.
    GridMenuCommands(const GridContextMenuBuilder& builder, GridCommandBridge& bridge,
                     GridMenuActions actions,
                     platform::DispatchQueue workQueue =
                         platform::DispatchQueue::global(platform::QoS::userInitiated));

    void perform(const GridMenuItem& item);
    // The photo in Kestrelgrain Pro, or, when it is not installed, the alert
    // that offers its download page or the program's own editor.
    void openInKestrelgrainPro(const platform::URL& url);

    // The application's identifier, and its download page unless the
    // "KestrelgrainProDownloadURL" setting holds a valid address.
    static constexpr std::string_view kestrelgrainProIdentifier =
        "com.mossgardener.KestrelgrainPro";
    static constexpr std::string_view kestrelgrainProDownloadPage =
        GridDefaults::kestrelgrainProDownloadURL.defaultValue;

    // The develop settings "Reset Transformations" writes.
    static constexpr std::string_view resetTransformationsPayload =
        R"({"values":[0,0,0,0,0,0,0,0,0,0,0,0]})";

private:
    void findSimilar(const platform::URL& url);
    void resetTransformations(const platform::URL& url);
    void openInPhotoshop(const platform::URL& url);
    // The photo in that application; a failure to start it is logged after
    // `failureLine`.
    void openWith(const platform::URL& url, const platform::URL& application,
                  std::string_view failureLine);
    void setColorLabel(const GridMenuItem& item);
    static void call(const GridMenuActions::Files& action, const std::vector<platform::URL>& urls);
    static void call(const GridMenuActions::File& action, const platform::URL& url);

    const GridContextMenuBuilder& builder_;
    GridCommandBridge& bridge_;
    GridMenuActions actions_;
    platform::DispatchQueue workQueue_;
};

}  // namespace quillmarsh
