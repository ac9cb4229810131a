// What each pane of the settings window shows, computed from the defaults and
// the services it is given: rows with their texts, values, enabled and hidden
// states; and every control's action, which a widget and a test call alike.
// Main thread (the services it calls hand their work to their own queues).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/preferences/LibrarySyncPreferences.hpp"
#include "app/preferences/OpenWithPreferences.hpp"
#include "app/preferences/PreferencesDefaults.hpp"
#include "app/preferences/SyncEnableConfirmation.hpp"
#include "app/search/SearchIndexer.hpp"
#include "app/search/SearchModelInterpretation.hpp"
#include "platform/Subscription.hpp"
#include "platform/URL.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {

struct PreferencesPaneInfo {
    PreferencesPane pane;
    std::string_view title;   // English, also the localisation key
    std::string_view symbol;  // the program's symbol drawn as its icon
};

inline constexpr std::array<PreferencesPaneInfo, 9> preferencesPanes{{
    {PreferencesPane::cloud, "Cloud", "icloud"},
    {PreferencesPane::folders, "Folders", "folder"},
    {PreferencesPane::openWith, "Open With", "arrow.up.forward.app"},
    {PreferencesPane::search, "Search", "magnifyingglass"},
    {PreferencesPane::cache, "Cache", "externaldrive"},
    {PreferencesPane::display, "Display", "display"},
    {PreferencesPane::editor, "Editor", "slider.horizontal.3"},
    {PreferencesPane::print, "Print simulation", "printer"},
    {PreferencesPane::plugins, "Plugins", "puzzlepiece.extension"},
}};

// Every control of every pane.
enum class PreferenceControl {
    none,
    syncEnabled,
    syncPaused,
    refreshEstimate,
    excludeOpenFolder,
    addExcludedFolder,
    removeExcludedFolder,  // the row's `detail` is the path
    openWithImages,
    openWithRaw,
    openWithVector,
    openWithPdf,
    openWithIndesign,
    openWithLayered,
    searchIndexing,
    rebuildIndex,
    searchVision,
    rebuildVision,
    searchPeople,
    rebuildPeople,
    searchModelInterpretation,
    cacheMinBytes,
    clearCache,
    previewColorDepth,
    previewEDR,
    scopeBackend,
    autoRotateEnabled,
    autoRotateThreshold,
    cmykBlackStart,
    cmykBlackGamma,
    cmykBlackMax,
    cmykInkCyan,
    cmykInkMagenta,
    cmykInkYellow,
    cmykInkBlack,
    resetInks,
    scanPlugins,
    contentFilterEnabled,
};

enum class PreferenceRowKind {
    header,   // a section's title
    toggle,   // a switch with `text` as its label
    menu,     // a pop-up of `options`, `selected` among them (none: no item matches)
    button,   // `text` is the title
    caption,  // small, secondary, wrapped
    slider,   // `value` in `minimum`…`maximum`, shown as `detail`
    divider,
    labelled,  // `text` on the left, `detail` on the right
    status,    // as labelled, `detail` after `symbol` drawn in `tone`, or a small
               // progress indicator while `busy`
    location,  // a folder: `text` its title, `detail` its path, `warning` when unreadable
    report,    // a monospaced scrolling text (`detail`)
};

// `warning` is the preferences' amber (unreadable folders, missing
// applications); `orange` the cloud pane's warnings.
enum class PreferenceTone { normal, secondary, warning, success, accent, orange };

struct PreferenceRow {
    PreferenceRowKind kind = PreferenceRowKind::caption;
    PreferenceControl control = PreferenceControl::none;
    std::string text{};
    std::string detail{};
    bool enabled = true;
    bool on = false;
    std::vector<std::string> options{};
    // A menu's application behind each option, whose icon the option shows;
    // empty, or one per option (none: no application).
    std::vector<std::optional<platform::URL>> optionApplications{};
    std::optional<std::size_t> selected{};
    double value = 0, minimum = 0, maximum = 1;
    PreferenceTone tone = PreferenceTone::normal;
    // A slider's reset button ("Reset to 1.00"): present, and enabled.
    bool resettable = false;
    bool resetEnabled = false;
    std::string trailing{};  // a location's trailing caption ("missing")
    std::string symbol{};    // a status row's symbol; a caption's shield, drawn before it
    PreferenceTone symbolTone = PreferenceTone::normal;  // the caption's shield
    bool busy = false;       // a status row's work under way
    // A pop-up whose label shows the current choice apart from its items
    // (no item is checked), and the options a separator goes before.
    struct MenuLabel {
        enum class Symbol { none, systemDefault, thisApplication, notInstalled };
        std::string text;
        std::optional<platform::URL> application{};  // whose icon the label shows
        Symbol symbol = Symbol::none;
        bool operator==(const MenuLabel&) const = default;
    };
    std::optional<MenuLabel> menuLabel{};
    std::vector<std::size_t> separatorsBefore{};
    // A labelled row's value in the caption font, else in the regular one.
    bool captionValue = true;
    // Consecutive grouped rows stand in a column of their own, 6 apart (the
    // excluded folders' block, the search languages).
    bool grouped = false;
};

enum class PreferencesActionError { notAvailable, wrongControl, cancelled };
std::string_view description(PreferencesActionError error);

// Why the publishing content filter cannot run.
enum class ContentFilterUnavailable { notEntitled, analysisDisabled };

// "%.2f" with a full stop in every locale.
std::string formatTwoDecimals(double value);

// The services the panes read and call; tests fill them with fakes. An empty
// function is a service this build does not have.
struct PreferencesServices {
    platform::UserDefaults* defaults = nullptr;  // the standard defaults when null
    // Search
    std::function<SearchIndexer::Progress()> searchProgress;
    std::function<void(bool)> setIndexingEnabled, setVisionEnabled, setPeopleEnabled;
    std::function<void()> rebuildIndex, rebuildVision, rebuildPeople;
    std::function<bool()> faceModelsAvailable;
    std::function<SearchModelAvailability()> modelAvailability;
    // The names of the search languages that are always on.
    std::function<std::vector<std::string>()> searchLanguageNames;
    // Cache
    std::function<void()> clearCache;
    // Plugins: the host's scan report (blocking; run off the main thread).
    std::function<std::string()> scanPlugins;
    // Folders
    std::function<std::optional<std::string>()> lastFolderPath;
    std::function<std::vector<platform::URL>()> favoriteFolders;
    std::function<bool(const platform::URL&)> isReadable;
    std::function<std::optional<std::string>()> applicationDataPath;
    // Cloud sync and publishing
    std::shared_ptr<LibrarySyncPreferences> sync;
    std::function<std::optional<platform::URL>()> openFolder;
    std::function<std::vector<ImageFile>()> openFolderImages;
    // Why the content filter cannot run (none: it can), and the sentence
    // that says so; installed by the shell, which sees the content gate.
    std::function<std::optional<ContentFilterUnavailable>()> contentFilter;
    std::function<std::string(ContentFilterUnavailable)> contentFilterText;
    // Calls `changed` on the main queue whenever something the panes show
    // changes outside them (search progress, favourites); while the
    // subscriptions live.
    std::function<std::vector<platform::Subscription>(std::function<void()> changed)> observeChanges;
    // Open With: the candidates of a family, listed once per appearance.
    std::function<std::vector<OpenWithPreferences::Candidate>(OpenWithFamily)> candidates;

    // The program's own services.
    static PreferencesServices standard();
    // Library sync's side of the cloud pane, installed by the shell at launch
    // (none: the pane says sync is not available).
    static void installLibrarySync(std::shared_ptr<LibrarySyncPreferences> sync);
    static bool hasLibrarySync();
    // The content gate's side of the publishing section, installed likewise
    // (none: the section says the filter is not available).
    struct ContentFilter {
        std::function<std::optional<ContentFilterUnavailable>()> unavailable;
        std::function<std::string(ContentFilterUnavailable)> text;
    };
    static void installContentFilter(ContentFilter filter);
    static bool hasContentFilter();
};

// The storage row's four lines for an estimate.
std::string storageLines(const LibraryStorageEstimate& estimate);

class PreferencesPaneModel {
public:
    explicit PreferencesPaneModel(PreferencesServices services);

    std::vector<PreferenceRow> rows(PreferencesPane pane) const;
    const PreferencesServices& services() const { return services_; }

    // A switch flipped by the user.
    std::expected<void, PreferencesActionError> setToggle(PreferenceControl control, bool on);
    // A pop-up item chosen by the user (its index in the row's options).
    std::expected<void, PreferencesActionError> choose(PreferenceControl control,
                                                       std::size_t index);
    // A slider moved.
    std::expected<void, PreferencesActionError> setValue(PreferenceControl control, double value);
    // A button pressed; `argument` is the row's detail where it needs one.
    std::expected<void, PreferencesActionError> press(PreferenceControl control,
                                                      const std::string& argument = {});
    // The slider's reset button.
    std::expected<void, PreferencesActionError> reset(PreferenceControl control);

    // The Plugins pane's scan: runs `scanPlugins` on a global queue and ends
    // on the main queue, where `done` is called.
    std::expected<void, PreferencesActionError> scanPlugins(std::function<void()> done);
    bool pluginsScanning() const { return *scanning_; }
    const std::string& pluginsReport() const { return *report_; }

    // The Open With pane's "Other…": a desktop entry from the application
    // folders, or an executable program; anything else stores nothing.
    std::expected<void, PreferencesActionError> chooseOtherApplication(OpenWithFamily family,
                                                                       const std::string& path);

    // Cloud: what the sync switch shows (for an absent key, whether library
    // sync runs).
    bool syncSwitchOn() const;
    // Asks for a storage estimate unless one is under way or there is no
    // library database; the pane redraws when it arrives.
    void refreshEstimate();
    // Library sync's status changed; into idle from another state refreshes
    // the estimate.
    void syncStatusChanged(bool nowIdle);
    // Cloud: confirms turning sync on (writes the switch, enrols the open
    // folder 0.5 s later while sync is still on).
    void confirmSyncEnable();
    // The confirmation shown before sync is turned on.
    SyncEnableConfirmation syncConfirmation() const;

    // Grows with every action; a pane redraws when it changes.
    int revision() const { return revision_; }

    // The Open With candidates are listed once per appearance of the pane.
    void refreshCandidates();
    // The Open With pop-up's entries of a family, in order.
    struct OpenWithEntry {
        enum class Kind { systemDefault, thisApplication, candidate, other } kind;
        std::string title;
        std::optional<OpenWithPreferences::Candidate> candidate;
    };
    std::vector<OpenWithEntry> openWithEntries(OpenWithFamily family) const;
    // The application whose icon the entry shows: this program's own entry
    // or a candidate; none for the rest.
    static std::optional<platform::URL> entryApplication(const OpenWithEntry& entry);
    // What the family's pop-up shows as its label: the stored choice.
    static PreferenceRow::MenuLabel openWithLabel(OpenWithFamily family);

private:
    platform::UserDefaults& defaults() const;
    std::vector<PreferenceRow> cloudRows() const;
    std::vector<PreferenceRow> folderRows() const;
    std::vector<PreferenceRow> openWithRows() const;
    std::vector<PreferenceRow> searchRows() const;
    std::vector<PreferenceRow> cacheRows() const;
    std::vector<PreferenceRow> displayRows() const;
    std::vector<PreferenceRow> editorRows() const;
    std::vector<PreferenceRow> printRows() const;
    std::vector<PreferenceRow> pluginRows() const;

    std::string storageText() const;

    PreferencesServices services_;
    int revision_ = 0;
    std::optional<LibraryStorageEstimate> estimate_;
    bool estimateRefreshing_ = false;
    bool wasIdle_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::shared_ptr<bool> scanning_ = std::make_shared<bool>(false);
    std::shared_ptr<std::string> report_ = std::make_shared<std::string>();
    std::array<std::vector<OpenWithPreferences::Candidate>, 6> candidates_;
};

}  // namespace quillmarsh
