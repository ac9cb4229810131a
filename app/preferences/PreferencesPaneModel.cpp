#include "app/preferences/PreferencesPaneModel.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include "app/search/SearchVision.hpp"
#include "platform/Applications.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/L10n.hpp"

namespace quillmarsh {

namespace {

using platform::L10n;
using Row = PreferenceRow;
using Kind = PreferenceRowKind;
using Control = PreferenceControl;

std::string tr(std::string_view english) {
    return L10n::text(english, english);
}

Row header(std::string_view text) {
    return {.kind = Kind::header, .text = tr(text)};
}
Row caption(std::string text, PreferenceTone tone = PreferenceTone::secondary) {
    return {.kind = Kind::caption, .text = std::move(text), .tone = tone};
}
Row divider() {
    return {.kind = Kind::divider};
}
Row toggle(Control control, std::string_view label, bool on, bool enabled = true) {
    return {.kind = Kind::toggle, .control = control, .text = tr(label), .enabled = enabled, .on = on};
}
Row button(Control control, std::string text, bool enabled = true) {
    return {.kind = Kind::button, .control = control, .text = std::move(text), .enabled = enabled};
}
Row labelled(std::string_view label, std::string value,
             PreferenceTone tone = PreferenceTone::normal) {
    return {.kind = Kind::labelled, .text = tr(label), .detail = std::move(value), .tone = tone};
}

PreferenceTone statusTone(SyncStatusPresentation::Tint tint) {
    switch (tint) {
        case SyncStatusPresentation::Tint::accent:
            return PreferenceTone::accent;
        case SyncStatusPresentation::Tint::orange:
            return PreferenceTone::orange;
        case SyncStatusPresentation::Tint::green:
            return PreferenceTone::success;
        case SyncStatusPresentation::Tint::secondary:
            break;
    }
    return PreferenceTone::secondary;
}

// A pop-up whose items carry values; the item equal to the stored value is selected.
template <class T>
struct MenuItem {
    std::string_view label;
    T value;
};

template <class T, std::size_t N>
Row menu(Control control, std::string_view label, const std::array<MenuItem<T>, N>& items,
         const T& current, bool translated = true) {
    Row row{.kind = Kind::menu, .control = control, .text = tr(label)};
    for (std::size_t i = 0; i < N; ++i) {
        row.options.push_back(translated ? tr(items[i].label) : std::string(items[i].label));
        if (items[i].value == current) row.selected = i;
    }
    return row;
}

constexpr std::array<MenuItem<std::int64_t>, 6> cacheSizeItems{{{"Off", 0},
                                                                {"50 KB", 51200},
                                                                {"100 KB", 102400},
                                                                {"200 KB", 204800},
                                                                {"500 KB", 512000},
                                                                {"1 MB", 1048576}}};
constexpr std::array<MenuItem<std::string_view>, 2> colorDepthItems{
    {{"Automatic (detect display)", "auto"}, {"8 bit", "8bit"}}};
constexpr std::array<MenuItem<std::string_view>, 3> scopeItems{
    {{"NanoVG", "nanovg"}, {"wgpu (soon)", "wgpu"}, {"Off", "off"}}};
constexpr std::array<MenuItem<double>, 5> thresholdItems{
    {{"0.80", 0.8}, {"0.85", 0.85}, {"0.90", 0.9}, {"0.95", 0.95}, {"0.98", 0.98}}};

struct SliderSpec {
    Control control;
    std::string_view label;
    const platform::DefaultsKey<double>* key;
    double minimum, maximum;
    bool ink;
};
constexpr std::array<SliderSpec, 7> sliderSpecs{{
    {Control::cmykBlackStart, "Black start", &PreferencesDefaults::cmykBlackStart, 0, 0.95, false},
    {Control::cmykBlackGamma, "Black gamma", &PreferencesDefaults::cmykBlackGamma, 0.2, 3.0, false},
    {Control::cmykBlackMax, "Black maximum", &PreferencesDefaults::cmykBlackMax, 0, 1, false},
    {Control::cmykInkCyan, "Cyan", &PreferencesDefaults::cmykInkCyan, 0, 2, true},
    {Control::cmykInkMagenta, "Magenta", &PreferencesDefaults::cmykInkMagenta, 0, 2, true},
    {Control::cmykInkYellow, "Yellow", &PreferencesDefaults::cmykInkYellow, 0, 2, true},
    {Control::cmykInkBlack, "Black", &PreferencesDefaults::cmykInkBlack, 0, 2, true},
}};

const SliderSpec* sliderSpec(Control control) {
    const auto found = std::ranges::find(sliderSpecs, control, &SliderSpec::control);
    return found == sliderSpecs.end() ? nullptr : &*found;
}

std::optional<OpenWithFamily> openWithFamilyOf(Control control) {
    switch (control) {
        case Control::openWithImages: return OpenWithFamily::images;
        case Control::openWithRaw: return OpenWithFamily::raw;
        case Control::openWithVector: return OpenWithFamily::vector;
        case Control::openWithPdf: return OpenWithFamily::pdf;
        case Control::openWithIndesign: return OpenWithFamily::indesign;
        case Control::openWithLayered: return OpenWithFamily::layered;
        default: return std::nullopt;
    }
}
Control openWithControl(OpenWithFamily family) {
    return static_cast<Control>(static_cast<int>(Control::openWithImages) +
                                static_cast<int>(family));
}

// The stored value when it has the key's kind, else none (so that a pop-up
// shows no item for a value it does not offer).
std::optional<std::string> storedText(const platform::UserDefaults& defaults,
                                      const platform::DefaultsKey<std::string_view>& key) {
    const auto value = defaults.object(key.key());
    if (!value) return std::string(key.defaultValue);
    if (const auto* text = std::get_if<std::string>(&value->storage)) return *text;
    return std::nullopt;
}

std::string abbreviatedHome(const std::string& path) {
    const char* home = std::getenv("HOME");
    if (home && *home && path.starts_with(home) &&
        (path.size() == std::strlen(home) || path[std::strlen(home)] == '/'))
        return fmt::format("~{}", std::string_view(path).substr(std::strlen(home)));
    return path;
}

}  // namespace

std::string_view description(PreferencesActionError error) {
    switch (error) {
        case PreferencesActionError::notAvailable: return "This service is not available.";
        case PreferencesActionError::wrongControl: return "This control does not take that action.";
        case PreferencesActionError::cancelled: return "Cancelled.";
    }
    return {};
}

std::string formatTwoDecimals(double value) {
    return fmt::format("{:.2f}", value);
}

PreferencesPaneModel::PreferencesPaneModel(PreferencesServices services)
    : services_(std::move(services)) {}

platform::UserDefaults& PreferencesPaneModel::defaults() const {
    return services_.defaults ? *services_.defaults : platform::UserDefaults::standard();
}

std::vector<PreferenceRow> PreferencesPaneModel::rows(PreferencesPane pane) const {
    switch (pane) {
        case PreferencesPane::cloud: return cloudRows();
        case PreferencesPane::folders: return folderRows();
        case PreferencesPane::openWith: return openWithRows();
        case PreferencesPane::search: return searchRows();
        case PreferencesPane::cache: return cacheRows();
        case PreferencesPane::display: return displayRows();
        case PreferencesPane::editor: return editorRows();
        case PreferencesPane::print: return printRows();
        case PreferencesPane::plugins: return pluginRows();
    }
    return {};
}

// ---- Cloud sync and publishing ----

bool PreferencesPaneModel::syncSwitchOn() const {
    // An absent key reads as library sync itself runs, so the switch never
    // shows off while records go up.
    if (defaults().object(PreferencesDefaults::librarySyncEnabled.key()))
        return defaults().value(PreferencesDefaults::librarySyncEnabled);
    return services_.sync && services_.sync->isSyncEnabled();
}

std::vector<PreferenceRow> PreferencesPaneModel::cloudRows() const {
    std::vector<Row> rows;
    rows.push_back(header("Cloud Sync"));
    const bool on = syncSwitchOn();
    const auto* sync = services_.sync.get();
    rows.push_back(toggle(Control::syncEnabled, "Sync library with the cloud", on, sync != nullptr));
    rows.push_back(caption(
        on ? tr("Every folder you browse is enrolled in your cloud library and its photo records "
                "(metadata and XMP sidecar text) are uploaded. ") +
                 originalsStayText() +
                 tr(" Turning this off stops all traffic; what is already in the cloud stays "
                    "there.")
           : tr("Off: nothing is uploaded, no database is opened, no request is made. Turn it on "
                "to keep your browsed folders' metadata and XMP edits in the cloud (uses the "
                "storage of the cloud account signed in on this computer).")));
    if (!sync) {
        rows.push_back(labelled("Cloud account", tr("Library sync is not available in this build.")));
        rows.back().captionValue = false;
    } else {
        const auto account = sync->accountText();
        rows.push_back(labelled("Cloud account", account ? *account : tr("Checking…"),
                                !account || sync->accountAvailable() ? PreferenceTone::normal
                                                                     : PreferenceTone::orange));
        rows.back().captionValue = false;
        const SyncStatusPresentation status = sync->status();
        rows.push_back({.kind = Kind::status,
                        .text = tr("Status"),
                        .detail = status.title,
                        .tone = statusTone(status.tint),
                        .symbol = status.symbol,
                        .busy = status.isBusy});
        if (auto error = sync->lastError()) rows.push_back(caption(*error, PreferenceTone::orange));
        rows.push_back(labelled("Storage", storageText(), PreferenceTone::secondary));
        rows.push_back(button(Control::refreshEstimate,
                              estimateRefreshing_ ? tr("Measuring…") : tr("Refresh"),
                              !estimateRefreshing_ && sync->hasLibraryDatabase()));
    }
    const bool paused = defaults().value(PreferencesDefaults::librarySyncPaused);
    rows.push_back(toggle(Control::syncPaused, "Pause uploads", paused, on && sync));
    rows.push_back(caption(tr("Folders keep being scanned into the local database; nothing goes "
                              "on the network until you resume.")));
    // The excluded folders' block is part of the section: its title is a text.
    const std::size_t block = rows.size();
    rows.push_back(labelled("Excluded folders", ""));
    const auto excluded = sync ? sync->excludedFolders() : std::vector<std::string>{};
    if (excluded.empty())
        rows.push_back(caption(tr("None — every favorite and every folder you browse goes to the cloud.")));
    for (const auto& path : excluded)
        rows.push_back({.kind = Kind::location,
                        .control = Control::removeExcludedFolder,
                        .text = abbreviatedHome(path),
                        .detail = path});
    rows.push_back(button(Control::addExcludedFolder, tr("Add Folder…"), sync != nullptr));
    if (sync && services_.openFolder) {
        if (auto open = services_.openFolder(); open && !sync->isExcluded(*open)) {
            Row exclude = button(Control::excludeOpenFolder,
                                 L10n::format(tr("Exclude “%@”"), open->lastPathComponent()));
            exclude.detail = std::string(open->filePath());  // the tooltip
            rows.push_back(std::move(exclude));
        }
    }
    rows.push_back(caption(tr("Excluded folders (and everything inside them) are skipped when you "
                              "browse them. What they already sent to the cloud stays there.")));
    for (std::size_t i = block; i < rows.size(); ++i) rows[i].grouped = true;

    rows.push_back(header("Publishing"));
    const auto filter = services_.contentFilter ? services_.contentFilter()
                                                : std::optional{ContentFilterUnavailable::notEntitled};
    // The status line, its shield drawn coloured before the text.
    if (!filter) {
        Row active = caption(tr("Content filter: active"), PreferenceTone::normal);
        active.symbol = "checkmark.shield.fill";
        active.symbolTone = PreferenceTone::success;
        rows.push_back(std::move(active));
    } else {
        Row unavailable = caption(tr("Content filter: not available — publishing is disabled"),
                                  PreferenceTone::normal);
        unavailable.symbol = "exclamationmark.shield.fill";
        unavailable.symbolTone = PreferenceTone::orange;
        rows.push_back(std::move(unavailable));
        if (services_.contentFilterText) rows.push_back(caption(services_.contentFilterText(*filter)));
    }
    // The switch the filter's "switched off" reason names: this program keeps
    // it here rather than in the system's settings.
    rows.push_back(toggle(Control::contentFilterEnabled,
                          "Check photos for explicit content before publishing",
                          defaults().value(PreferencesDefaults::contentFilterEnabled)));
    rows.push_back(caption(tr(
        "Before anything is published, each photo is checked on this computer by the content "
        "filter. Only photos it has checked and found not explicit are published; photos it "
        "flags, or that it could not check, are left out.")));
    return rows;
}

std::string PreferencesPaneModel::storageText() const {
    const auto* sync = services_.sync.get();
    if (!estimate_) {
        if (!sync || !sync->hasLibraryDatabase())
            return tr("No library database yet — nothing from this computer has been synced.");
        return estimateRefreshing_ ? tr("Measuring…") : tr("Not measured");
    }
    return storageLines(*estimate_);
}

std::string storageLines(const LibraryStorageEstimate& e) {
    std::string text = L10n::counted(e.folders, "%lld folders", "%lld folders", "1 folder") + ", " +
                       L10n::counted(e.assets, "%lld photos", "%lld photos", "1 photo") + " " +
                       tr("enrolled") + "\n";
    text +=
        L10n::format(tr("Originals on disk: %@ (not synced; sent only when another computer asks)"),
                     formattedByteCount(e.originalsBytes)) +
        "\n";
    if (e.uploadedThumbs == 0 && e.uploadedProxies == 0) {
        // Thumbnails do go up from the computers with folders; one without
        // any sends nothing of its own.
        text += e.folders < 1
                    ? tr("In the cloud: metadata records only (a few KB per photo plus the sidecar "
                         "text). This computer has no synced folders, so it uploads nothing of "
                         "its own.")
                    : tr("In the cloud: metadata records only (a few KB per photo plus the sidecar "
                         "text). Thumbnails and previews are not uploaded by this build yet.");
    } else {
        const double average =
            e.uploadedThumbs > 0 ? double(e.uploadedTiers) / double(e.uploadedThumbs) : 0;
        text += L10n::format(
            tr("In the cloud: ≈ %@ — %lld photos, %lld thumbnail levels (%@ of 4 per photo), %lld "
               "previews (estimate; metadata records not counted). When the queue is done: ≈ "
               "%@."),
            formattedByteCount(e.estimatedCloudBytes), std::to_string(e.uploadedThumbs),
            std::to_string(e.uploadedTiers), fmt::format("{:.1f}", average),
            std::to_string(e.uploadedProxies), formattedByteCount(e.predictedCloudBytes));
    }
    text += '\n';
    text += L10n::format(tr("Local database: %@"), formattedByteCount(e.localStoreBytes));
    return text;
}

void PreferencesPaneModel::refreshEstimate() {
    auto* sync = services_.sync.get();
    if (!sync || !sync->hasLibraryDatabase() || estimateRefreshing_) return;
    estimateRefreshing_ = true;
    ++revision_;
    std::weak_ptr<bool> alive = alive_;
    sync->estimateStorage([this, alive](LibraryStorageEstimate estimate) {
        if (alive.expired()) return;
        estimate_ = estimate;
        estimateRefreshing_ = false;
        ++revision_;
    });
}

void PreferencesPaneModel::syncStatusChanged(bool nowIdle) {
    if (nowIdle && !wasIdle_) refreshEstimate();
    wasIdle_ = nowIdle;
}

SyncEnableConfirmation PreferencesPaneModel::syncConfirmation() const {
    std::vector<SyncEnableConfirmation::Image> images;
    if (services_.openFolderImages)
        for (const auto& image : services_.openFolderImages())
            images.push_back({image.url, image.hasXMPSidecar});
    return SyncEnableConfirmation(services_.sync,
                                  services_.openFolder ? services_.openFolder() : std::nullopt,
                                  std::move(images));
}

void PreferencesPaneModel::confirmSyncEnable() {
    defaults().set(PreferencesDefaults::librarySyncEnabled.key(), platform::Value(true));
    ++revision_;
    auto sync = services_.sync;
    if (!sync || !services_.openFolder) return;
    const auto open = services_.openFolder();
    if (!open || sync->isExcluded(*open)) return;
    // The folder with the images it lists now, enrolled half a second later
    // while sync is still on.
    auto images =
        services_.openFolderImages ? services_.openFolderImages() : std::vector<ImageFile>{};
    platform::DispatchQueue::main().asyncAfter(0.5,
                                               [sync, folder = *open, images = std::move(images)] {
                                                   if (sync->isSyncEnabled())
                                                       sync->enrollBrowsedFolder(folder, images);
                                               });
}

// ---- Folders ----

std::vector<PreferenceRow> PreferencesPaneModel::folderRows() const {
    std::vector<Row> rows;
    rows.push_back(header("Remembered locations"));
    const auto readable = [&](const platform::URL& url) {
        return services_.isReadable ? services_.isReadable(url) : false;
    };
    const auto location = [&](std::string title, const platform::URL& url) {
        const bool ok = readable(url);
        return Row{.kind = Kind::location,
                   .text = std::move(title),
                   .detail = url.path(),
                   .tone = ok ? PreferenceTone::normal : PreferenceTone::warning,
                   .trailing = ok ? "" : tr("missing")};
    };
    const auto last = services_.lastFolderPath ? services_.lastFolderPath() : std::nullopt;
    if (last && !last->empty()) {
        rows.push_back(location(tr("Last folder opened"), platform::URL::fileURL(*last, true)));
    } else {
        rows.push_back(labelled("Last folder opened", tr("none"), PreferenceTone::secondary));
    }
    const auto favorites =
        services_.favoriteFolders ? services_.favoriteFolders() : std::vector<platform::URL>{};
    if (favorites.empty()) rows.push_back(caption(tr("No favourites in the sidebar yet.")));
    for (const auto& favorite : favorites) rows.push_back(location(favorite.lastPathComponent(), favorite));
    rows.push_back(header("Data"));
    const auto data = services_.applicationDataPath ? services_.applicationDataPath() : std::nullopt;
    rows.push_back(labelled("Application data", data ? *data : "—"));
    rows.push_back(caption(tr(
        "Every folder above opens by path; the list says where the program goes at the next "
        "launch. Each folder is also remembered with the identity of its disk, so a folder on a "
        "disk that comes back is found again. A folder shown as locked is missing or cannot be "
        "read; nothing is removed from the list.")));
    return rows;
}

// ---- Open With ----

void PreferencesPaneModel::refreshCandidates() {
    for (const auto& info : openWithFamilies)
        candidates_[static_cast<std::size_t>(info.family)] =
            services_.candidates ? services_.candidates(info.family)
                                 : std::vector<OpenWithPreferences::Candidate>{};
    ++revision_;
}

std::vector<PreferencesPaneModel::OpenWithEntry> PreferencesPaneModel::openWithEntries(
    OpenWithFamily family) const {
    using EntryKind = OpenWithEntry::Kind;
    std::vector<OpenWithEntry> entries;
    entries.push_back({EntryKind::systemDefault, tr("System Default"), std::nullopt});
    if (openWithFamilyInfo(family).offersThisApplication)
        entries.push_back({EntryKind::thisApplication, "Quillmarsh", std::nullopt});
    for (const auto& candidate : candidates_[static_cast<std::size_t>(family)])
        entries.push_back({EntryKind::candidate, candidate.name, candidate});
    entries.push_back({EntryKind::other, tr("Other…"), std::nullopt});
    return entries;
}

std::optional<platform::URL> PreferencesPaneModel::entryApplication(const OpenWithEntry& entry) {
    using EntryKind = OpenWithEntry::Kind;
    switch (entry.kind) {
        case EntryKind::thisApplication:
            return platform::Applications::urlForApplication(OpenWithPreferences::ownApplicationID);
        case EntryKind::candidate: return entry.candidate->url;
        case EntryKind::systemDefault:
        case EntryKind::other: return std::nullopt;
    }
    return std::nullopt;
}

PreferenceRow::MenuLabel PreferencesPaneModel::openWithLabel(OpenWithFamily family) {
    using Symbol = PreferenceRow::MenuLabel::Symbol;
    const auto chosen = OpenWithPreferences::choice(family);
    if (std::holds_alternative<OpenWithQuillmarsh>(chosen))
        return {"Quillmarsh",
                platform::Applications::urlForApplication(OpenWithPreferences::ownApplicationID),
                Symbol::thisApplication};
    if (std::holds_alternative<OpenWithApplication>(chosen)) {
        if (const auto resolved = OpenWithPreferences::resolvedApplicationURL(family))
            return {OpenWithPreferences::displayName(*resolved), *resolved, Symbol::none};
        return {tr("Not installed"), std::nullopt, Symbol::notInstalled};
    }
    return {tr("System Default"), std::nullopt, Symbol::systemDefault};
}

std::vector<PreferenceRow> PreferencesPaneModel::openWithRows() const {
    std::vector<Row> rows;
    rows.push_back(header("Open With"));
    for (const auto& info : openWithFamilies) {
        const auto entries = openWithEntries(info.family);
        Row row{.kind = Kind::menu,
                .control = openWithControl(info.family),
                .text = tr(info.title),
                .detail = tr(info.subtitle),
                .menuLabel = openWithLabel(info.family)};
        using EntryKind = OpenWithEntry::Kind;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto& entry = entries[i];
            // Candidates come after a separator of their own; "Other…" always does.
            if (entry.kind == EntryKind::other ||
                (entry.kind == EntryKind::candidate && entries[i - 1].kind != EntryKind::candidate))
                row.separatorsBefore.push_back(i);
            row.options.push_back(entry.title);
            row.optionApplications.push_back(entryApplication(entry));
        }
        rows.push_back(std::move(row));
    }
    rows.push_back(caption(tr(
        "A double-click in the grid — and the \"Open With\" item in the contextual menu — hands "
        "the file to the application chosen here. \"System Default\" means whatever the file "
        "manager would use. \"Quillmarsh\" opens the built-in editor, which is where RAW files go "
        "unless you say otherwise; it handles TIFF, JPEG and HEIC too. The choice is remembered "
        "as the application's identifier, so it survives the app being moved or updated.")));
    return rows;
}

std::expected<void, PreferencesActionError> PreferencesPaneModel::chooseOtherApplication(
    OpenWithFamily family, const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path file(path);
    if (path.empty() || !file.is_absolute())
        return std::unexpected(PreferencesActionError::wrongControl);
    OpenWithPreferences::Candidate chosen{platform::URL(), std::nullopt, {}};
    if (file.extension() == ".desktop") {
        // Only an entry the desktop itself would list: found again by its
        // identifier in the application folders.
        const auto entry = platform::Applications::urlForApplication(file.filename().string());
        if (!entry || fs::weakly_canonical(entry->path(), error) != fs::weakly_canonical(file, error))
            return std::unexpected(PreferencesActionError::wrongControl);
        chosen = {*entry, file.filename().string(), {}};
    } else {
        const auto status = fs::status(file, error);
        if (error || !fs::is_regular_file(status) ||
            (status.permissions() & (fs::perms::owner_exec | fs::perms::group_exec |
                                     fs::perms::others_exec)) == fs::perms::none)
            return std::unexpected(PreferencesActionError::wrongControl);
        chosen = {platform::URL::fileURL(file.lexically_normal().string()), std::nullopt, {}};
    }
    OpenWithPreferences::setChoice(OpenWithApplication{chosen.bundleID, chosen.url.path()}, family);
    ++revision_;
    // The chosen application stays in the menu while the pane lives.
    auto& listed = candidates_[static_cast<std::size_t>(family)];
    if (std::ranges::none_of(listed, [&](const auto& c) { return c.url == chosen.url; })) {
        chosen.name = OpenWithPreferences::displayName(chosen.url);
        listed.push_back(std::move(chosen));
        OpenWithPreferences::sortByName(listed);
    }
    return {};
}

// ---- Search ----

std::vector<PreferenceRow> PreferencesPaneModel::searchRows() const {
    const auto& d = defaults();
    const bool indexing = d.value(PreferencesDefaults::searchIndexing);
    const bool vision = d.value(PreferencesDefaults::searchVision);
    const bool people = d.value(PreferencesDefaults::searchPeople);
    const bool model = d.value(PreferencesDefaults::searchModelInterpretation);
    const auto progress = services_.searchProgress ? services_.searchProgress()
                                                   : SearchIndexer::Progress{};
    std::vector<Row> rows;
    rows.push_back(toggle(Control::searchIndexing, "Index photos in the background", indexing));
    if (progress.total >= 1)
        rows.push_back(caption(L10n::format(tr("%lld of %lld photos indexed."), progress.done,
                                            progress.available)));
    rows.push_back(button(Control::rebuildIndex, tr("Rebuild Index"), bool(services_.rebuildIndex)));
    rows.push_back(caption(tr(
        "The index is what makes the search field above the grid answer instantly: file names, "
        "capture date, camera and lens, rating, color label and XMP keywords, read once per photo "
        "and kept up to date as files change. It is built only from folders you have opened — "
        "nothing walks your disks on its own — and it pauses whenever you are working, whenever "
        "the thumbnail cache is busy, and whenever the computer gets hot. Rebuilding throws the "
        "whole thing away and starts again; nothing of yours is lost, only the reading has to be "
        "done a second time.")));
    rows.push_back(divider());
    rows.push_back(toggle(Control::searchVision, "Analyze photo content on this computer", vision,
                          indexing));
    // Without the picture models a photo is read for its text alone.
    if (progress.total >= 1)
        rows.push_back(caption(L10n::format(
            progress.analysisModelsAvailable ? tr("%lld of %lld photos analyzed.")
                                             : tr("%lld of %lld photos read for their text only."),
            progress.visionDone, progress.available)));
    if (!progress.analysisModelsAvailable)
        rows.push_back(caption(SearchVision::pictureModelsMissingText()));
    rows.push_back(button(Control::rebuildVision, tr("Rebuild AI Index"),
                          indexing && bool(services_.rebuildVision)));
    rows.push_back(caption(
        tr("This is the part that looks at the pictures: the picture models, running on "
           "this computer and nowhere else — no network, no account, nothing leaves the "
           "machine. It reads what is in a photo (the objects and scenes the installed "
           "models know, in English and Italian), the text written inside it, whether there "
           "are faces, and a visual fingerprint that powers “Find Similar” in the "
           "right-click menu. It works on the thumbnails the program has already made — it "
           "never opens your originals — so a photo is analyzed shortly after its thumbnail "
           "exists, and photos whose thumbnail is not ready yet are simply looked at again "
           "later. It is the last thing in the queue: metadata first, and it stops whenever "
           "you are working. Rebuilding the AI index throws away only this analysis; names, "
           "dates and ratings stay where they are.")));
    // The menu named as the menu bar shows it, under the menu's own keys.
    rows.push_back(caption(L10n::format(
        tr("The recognized tags stay in this index unless you ask for them: %@ (also in the "
           "grid's right-click menu) writes them into the photo's XMP sidecar as keywords, where "
           "other photo programs read them. It only ever adds, never removes, and it never runs "
           "on its own."),
        tr("Photo") + " ▸ " + tr("Export Recognized Tags to XMP…"))));
    if (services_.faceModelsAvailable && services_.faceModelsAvailable()) {
        rows.push_back(divider());
        rows.push_back(toggle(Control::searchPeople, "Recognize people (on this computer only)",
                              people, indexing && vision));
        if (progress.visionDone >= 1)
            rows.push_back(caption(L10n::format(tr("%lld of %lld analyzed photos scanned for people."),
                                                progress.peopleDone, progress.visionDone)));
        rows.push_back(button(Control::rebuildPeople, tr("Rebuild People"),
                              indexing && bool(services_.rebuildPeople)));
        rows.push_back(caption(tr(
            "This one groups the faces in your photos so that the same person can be found in all "
            "of them, and given a name. It runs entirely on this computer: two small models in the "
            "program read the thumbnails that have already been made — never your originals — and "
            "turn each face into a list of numbers. Those numbers, and the names you give, stay on "
            "this computer: they are never uploaded, never synced, and never leave the machine, "
            "because a face is not the same kind of data as a keyword. A face has to be reasonably "
            "large in the thumbnail to be recognized at all; smaller ones are shown in the photo "
            "but left unassigned, because putting a face in the wrong group is worse than leaving "
            "it out. Rebuilding throws away the grouping and does it again, keeping the people you "
            "have named.")));
    }
    rows.push_back(divider());
    // Without a translation service: the always-on languages, ticked and fixed.
    rows.push_back(header("Search languages"));
    const auto languages = services_.searchLanguageNames ? services_.searchLanguageNames()
                                                         : std::vector<std::string>{tr("English")};
    // The languages and their caption are one column under the heading.
    for (const auto& name : languages)
        rows.push_back(
            {.kind = Kind::toggle, .text = name, .enabled = false, .on = true, .grouped = true});
    rows.push_back(caption(tr("The picture labels the analysis finds are searched by their "
                              "English names and, through the program's own table, by their "
                              "Italian ones; other languages would need a translation service, "
                              "which this system does not have.")));
    rows.back().grouped = true;
    rows.push_back(divider());
    const auto availability = services_.modelAvailability ? services_.modelAvailability()
                                                          : SearchModelAvailability::deviceNotEligible;
    const bool available = availability == SearchModelAvailability::available;
    rows.push_back(toggle(Control::searchModelInterpretation,
                          "Interpret searches with the on-device language model", model, available));
    if (const auto text =
            SearchModelInterpretation::availabilityText(static_cast<int>(availability)))
        rows.push_back(caption(*text));
    rows.push_back(caption(tr(
        "With this on, a whole sentence works: “photos of the dog at the beach last summer”. The "
        "on-device model reads it — again, nothing leaves this computer — and turns it into the "
        "same filters you could have set by hand, translating your words into the English tags the "
        "analysis produced. It never delays anything: results appear "
        "immediately from the search grammar, and the model's reading replaces them a moment "
        "later only if it has one. With it off, or without a model, the search behaves exactly "
        "as it did before.")));
    return rows;
}

// ---- Cache, Display, Editor ----

std::vector<PreferenceRow> PreferencesPaneModel::cacheRows() const {
    std::vector<Row> rows;
    const auto stored = defaults().object(PreferencesDefaults::cacheMinBytes.key());
    const std::int64_t minimum =
        stored ? defaults().integerForKey(PreferencesDefaults::cacheMinBytes.key())
               : PreferencesDefaults::cacheMinBytes.defaultValue;
    rows.push_back(menu(Control::cacheMinBytes, "Don't cache files smaller than", cacheSizeItems,
                        minimum));
    rows.push_back(caption(tr(
        "Small images are usually thumbnails or caches of other apps; they are shown as they are. "
        "Below this size nothing is written to the thumbnail cache and nothing is queued to build "
        "one: the file is decoded straight from the original, which for a file this small is the "
        "faster of the two. RAW files and page documents (PDF, SVG, Illustrator, EPS) are never "
        "treated as small — those need the cache whatever they weigh.")));
    rows.push_back(button(Control::clearCache, tr("Clear Cache"), bool(services_.clearCache)));
    rows.push_back(caption(tr(
        "Clearing throws away every thumbnail on disk. Nothing of yours is lost — photos, "
        "sidecars and edits are untouched — but every folder you open has to build its "
        "thumbnails again.")));
    return rows;
}

std::vector<PreferenceRow> PreferencesPaneModel::displayRows() const {
    std::vector<Row> rows;
    const auto depth = storedText(defaults(), PreferencesDefaults::previewColorDepth);
    const bool eightBit = depth && *depth == "8bit";
    rows.push_back(menu(Control::previewColorDepth, "RAW preview color depth", colorDepthItems,
                        std::string_view(depth ? *depth : std::string("\x01"))));
    if (!eightBit) {
        const bool edr = defaults().value(PreferencesDefaults::previewEDR);
        rows.push_back(toggle(Control::previewEDR, "HDR highlights", edr));
        rows.push_back(caption(
            edr ? tr("This system's displays show no extended range: highlights stay within SDR "
                     "white, and the setting is kept for when they do. Exported files stay SDR.")
                : tr("Highlights are clipped to SDR white.")));
    }
    rows.push_back(caption(
        eightBit ? tr("The RAW preview always uses the 8-bit surface, on any display.")
                 : tr("On a display with more than 8 bits per channel the RAW preview is drawn "
                      "in deep color (floating-point surface in extended sRGB). The control "
                      "updates itself when the window moves to the other display. The grid "
                      "always stays at 8 bit.")));
    return rows;
}

std::vector<PreferenceRow> PreferencesPaneModel::editorRows() const {
    std::vector<Row> rows;
    const auto scope = storedText(defaults(), PreferencesDefaults::scopeBackend);
    rows.push_back(menu(Control::scopeBackend, "Vectorscope", scopeItems,
                        std::string_view(scope ? *scope : std::string("\x01"))));
    // This build draws the vectorscope with Qt's painter whichever is chosen.
    if (scope && *scope == "wgpu") {
        rows.push_back(caption(
            tr("The wgpu backend is not in this build yet: for now the vectorscope stays drawn "
               "with Qt's painter. The setting is remembered and will switch to wgpu as soon as it "
               "ships.")));
    } else if (scope && *scope == "off") {
        rows.push_back(caption(
            tr("No vectorscope: the space at the top of the panel goes back to the sliders.")));
    } else {
        rows.push_back(caption(
            tr("The vectorscope at the top of the RAW editor panel is drawn with Qt's painter. It "
               "always measures the current develop — same adjustments, same engine as the grid "
               "and the export.")));
    }
    rows.push_back(divider());
    // Without the face models auto-rotation is off, whatever the stored choice,
    // which stays for when they come.
    const bool faceModels = services_.faceModelsAvailable && services_.faceModelsAvailable();
    const bool autoRotate = faceModels && defaults().value(PreferencesDefaults::autoRotateEnabled);
    rows.push_back(
        toggle(Control::autoRotateEnabled, "Auto-rotate scans with AI", autoRotate, faceModels));
    if (!faceModels) rows.push_back(caption(SearchVision::autoRotationModelsMissingText()));
    const auto storedThreshold = defaults().object(PreferencesDefaults::autoRotateThreshold.key());
    const double threshold =
        storedThreshold ? defaults().doubleForKey(PreferencesDefaults::autoRotateThreshold.key())
                        : PreferencesDefaults::autoRotateThreshold.defaultValue;
    Row thresholdRow = menu(Control::autoRotateThreshold, "Auto-rotate confidence", thresholdItems,
                            threshold, false);
    thresholdRow.enabled = autoRotate;
    rows.push_back(std::move(thresholdRow));
    rows.push_back(caption(tr(
        "When a thumbnail is created, the program looks at the faces in the photo to tell "
        "whether it is upside down or sideways and straightens it in the sidecar, only when it is "
        "at least this sure. A photo without a face is left as it is. Each photo is checked "
        "once, and a rotation set by hand is never changed. Scans of film "
        "negatives can occasionally get a confident but wrong 180°: fix it with Ctrl+R or "
        "Shift+Ctrl+R.")));
    return rows;
}

// ---- Print simulation ----

std::vector<PreferenceRow> PreferencesPaneModel::printRows() const {
    std::vector<Row> rows;
    bool anyInkChanged = false;
    const auto sliderRow = [&](const SliderSpec& spec) {
        // The stored number as it is (the develop clamps what it reads).
        const auto stored = defaults().object(spec.key->key());
        const double value =
            stored ? defaults().doubleForKey(spec.key->key()) : spec.key->defaultValue;
        Row row{.kind = Kind::slider,
                .control = spec.control,
                .text = tr(spec.label),
                .detail = formatTwoDecimals(value),
                .value = value,
                .minimum = spec.minimum,
                .maximum = spec.maximum};
        if (spec.ink) {
            row.resettable = true;
            row.resetEnabled = value != 1.0;
            anyInkChanged = anyInkChanged || row.resetEnabled;
        }
        return row;
    };
    for (const auto& spec : sliderSpecs)
        if (!spec.ink) rows.push_back(sliderRow(spec));
    rows.push_back(caption(tr(
        "The black-generation curve for \"CMYK separation\": black starts where min(C,M,Y) passes "
        "the start point, grows with the given gamma up to the maximum, and is subtracted from the "
        "three colors (UCR). The four inks compose in multiply, in printing order C → M → Y → K.")));
    rows.push_back(header("Ink intensity"));
    for (const auto& spec : sliderSpecs)
        if (spec.ink) rows.push_back(sliderRow(spec));
    rows.push_back(button(Control::resetInks, tr("Reset Ink Intensities"), anyInkChanged));
    rows.push_back(caption(tr(
        "The intensity of each ink: 1.00 prints it as it is, 0 leaves the plate out, 2.00 lays "
        "down twice the ink film. It changes the density of the same dots, so the whole tonal "
        "scale of that color gets darker or lighter together.")));
    return rows;
}

// ---- Plugins ----

std::vector<PreferenceRow> PreferencesPaneModel::pluginRows() const {
    std::vector<Row> rows;
    rows.push_back(button(Control::scanPlugins,
                          *scanning_ ? tr("Scanning…") : tr("Scan OFX plugins"),
                          !*scanning_ && bool(services_.scanPlugins)));
    if (!report_->empty()) rows.push_back({.kind = Kind::report, .detail = *report_});
    rows.push_back(caption(
        tr("Finds and describes the OpenFX plugins in /usr/OFX/Plugins and in OFX/Plugins of your "
           "data folder; the ones that describe cleanly render in the editor's effects palette.")));
    return rows;
}

std::expected<void, PreferencesActionError> PreferencesPaneModel::scanPlugins(
    std::function<void()> done) {
    if (!services_.scanPlugins) return std::unexpected(PreferencesActionError::notAvailable);
    if (*scanning_) return std::unexpected(PreferencesActionError::wrongControl);
    *scanning_ = true;
    ++revision_;
    platform::DispatchQueue::global(platform::QoS::userInitiated)
        .async([scan = services_.scanPlugins, scanning = scanning_, report = report_,
                done = std::move(done)] {
            std::string text = scan();
            platform::DispatchQueue::main().async(
                [scanning, report, done, text = std::move(text)] {
                    *report = text;
                    *scanning = false;
                    if (done) done();
                });
        });
    return {};
}

// ---- Actions ----

std::expected<void, PreferencesActionError> PreferencesPaneModel::setToggle(Control control,
                                                                            bool on) {
    auto& d = defaults();
    const auto store = [&](const platform::DefaultsKey<bool>& key) {
        d.set(key.key(), platform::Value(on));
    };
    switch (control) {
        case Control::syncEnabled:
            // On goes through the confirmation (confirmSyncEnable); off at once.
            if (on) return std::unexpected(PreferencesActionError::cancelled);
            store(PreferencesDefaults::librarySyncEnabled);
            break;
        case Control::syncPaused:
            if (!services_.sync) return std::unexpected(PreferencesActionError::notAvailable);
            on ? services_.sync->pause() : services_.sync->resume();
            break;
        case Control::searchIndexing:
            store(PreferencesDefaults::searchIndexing);
            if (services_.setIndexingEnabled) services_.setIndexingEnabled(on);
            break;
        case Control::searchVision:
            store(PreferencesDefaults::searchVision);
            if (services_.setVisionEnabled) services_.setVisionEnabled(on);
            break;
        case Control::searchPeople:
            store(PreferencesDefaults::searchPeople);
            if (services_.setPeopleEnabled) services_.setPeopleEnabled(on);
            break;
        case Control::searchModelInterpretation: store(PreferencesDefaults::searchModelInterpretation); break;
        case Control::contentFilterEnabled: store(PreferencesDefaults::contentFilterEnabled); break;
        case Control::previewEDR: store(PreferencesDefaults::previewEDR); break;
        case Control::autoRotateEnabled: store(PreferencesDefaults::autoRotateEnabled); break;
        default: return std::unexpected(PreferencesActionError::wrongControl);
    }
    ++revision_;
    return {};
}

std::expected<void, PreferencesActionError> PreferencesPaneModel::choose(Control control,
                                                                         std::size_t index) {
    auto& d = defaults();
    const auto pick = [&](const auto& items, const auto& key) -> bool {
        if (index >= items.size()) return false;
        using T = std::decay_t<decltype(items[0].value)>;
        if constexpr (std::is_same_v<T, std::string_view>)
            d.set(key.key(), platform::Value(std::string(items[index].value)));
        else
            d.set(key.key(), platform::Value(items[index].value));
        return true;
    };
    bool done = false;
    switch (control) {
        case Control::cacheMinBytes: done = pick(cacheSizeItems, PreferencesDefaults::cacheMinBytes); break;
        case Control::previewColorDepth: done = pick(colorDepthItems, PreferencesDefaults::previewColorDepth); break;
        case Control::scopeBackend: done = pick(scopeItems, PreferencesDefaults::scopeBackend); break;
        case Control::autoRotateThreshold: done = pick(thresholdItems, PreferencesDefaults::autoRotateThreshold); break;
        default:
            if (const auto family = openWithFamilyOf(control)) {
                const auto entries = openWithEntries(*family);
                if (index >= entries.size()) break;
                using EntryKind = OpenWithEntry::Kind;
                switch (entries[index].kind) {
                    case EntryKind::systemDefault:
                        OpenWithPreferences::setChoice(OpenWithSystemDefault{}, *family);
                        break;
                    case EntryKind::thisApplication:
                        OpenWithPreferences::setChoice(OpenWithQuillmarsh{}, *family);
                        break;
                    case EntryKind::candidate:
                        OpenWithPreferences::setChoice(
                            OpenWithApplication{entries[index].candidate->bundleID,
                                                entries[index].candidate->url.path()},
                            *family);
                        break;
                    case EntryKind::other:
                        // The view asks for the file and calls chooseOtherApplication.
                        return std::unexpected(PreferencesActionError::wrongControl);
                }
                done = true;
            }
            break;
    }
    if (!done) return std::unexpected(PreferencesActionError::wrongControl);
    ++revision_;
    return {};
}

std::expected<void, PreferencesActionError> PreferencesPaneModel::setValue(Control control,
                                                                           double value) {
    const auto* spec = sliderSpec(control);
    if (!spec || !std::isfinite(value)) return std::unexpected(PreferencesActionError::wrongControl);
    defaults().set(spec->key->key(), platform::Value(std::clamp(value, spec->minimum, spec->maximum)));
    ++revision_;
    return {};
}

std::expected<void, PreferencesActionError> PreferencesPaneModel::reset(Control control) {
    const auto* spec = sliderSpec(control);
    if (!spec || !spec->ink) return std::unexpected(PreferencesActionError::wrongControl);
    defaults().set(spec->key->key(), platform::Value(1.0));
    ++revision_;
    return {};
}

std::expected<void, PreferencesActionError> PreferencesPaneModel::press(Control control,
                                                                        const std::string& argument) {
    const auto need = [](bool present) -> std::expected<void, PreferencesActionError> {
        if (!present) return std::unexpected(PreferencesActionError::notAvailable);
        return {};
    };
    switch (control) {
        case Control::rebuildIndex:
            if (auto ok = need(bool(services_.rebuildIndex)); !ok) return ok;
            services_.rebuildIndex();
            break;
        case Control::rebuildVision:
            if (auto ok = need(bool(services_.rebuildVision)); !ok) return ok;
            services_.rebuildVision();
            break;
        case Control::rebuildPeople:
            if (auto ok = need(bool(services_.rebuildPeople)); !ok) return ok;
            services_.rebuildPeople();
            break;
        case Control::clearCache:
            if (auto ok = need(bool(services_.clearCache)); !ok) return ok;
            services_.clearCache();
            break;
        case Control::resetInks:
            for (const auto& spec : sliderSpecs)
                if (spec.ink) defaults().set(spec.key->key(), platform::Value(1.0));
            break;
        case Control::refreshEstimate:
            if (auto ok = need(bool(services_.sync)); !ok) return ok;
            refreshEstimate();
            break;
        case Control::excludeOpenFolder: {
            if (auto ok = need(services_.sync && services_.openFolder); !ok) return ok;
            const auto open = services_.openFolder();
            if (!open) return std::unexpected(PreferencesActionError::notAvailable);
            services_.sync->addExcludedFolder(*open);
            break;
        }
        case Control::addExcludedFolder:
            if (auto ok = need(services_.sync && !argument.empty()); !ok) return ok;
            services_.sync->addExcludedFolder(platform::URL::fileURL(argument, true));
            break;
        case Control::removeExcludedFolder:
            if (auto ok = need(bool(services_.sync)); !ok) return ok;
            services_.sync->removeExcludedFolder(argument);
            break;
        default: return std::unexpected(PreferencesActionError::wrongControl);
    }
    ++revision_;
    return {};
}

}  // namespace quillmarsh
