/*
 * Looks for explicit photos before a folder or a selection goes to the cloud, and for a folder
 * asks the user when some are flagged or none can be checked. Listing and analysis run on a global
 * queue, while the sheet, the alerts and the final done call belong to the main queue. The two
 * sides share the photo list and the sheet's cancel token, and progress reaches the sheet's model
 * through main-queue blocks. The folder check ends in a yes or a refusal; the photo check shows
 * only progress and hands its report back, or nothing after a cancel.
 */
#include "app/sharing/SensitiveContentGate.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "app/log/BufferedLogger.hpp"
#include "app/sharing/ContentFilterTexts.hpp"
#include "library-kit/BTZelkoLibrary.hpp"
#include "platform/L10n.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

namespace {

std::string gateText(std::string_view english) { return platform::L10n::text(english, english); }

// "Beach.JPG" gives "jpg" and a name without an extension gives "". Callers compare the result
// exactly, so the extensions they compare with have to be lowercase and without a dot.
std::string extensionOf(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    return platform::Text::lowercased(extension);
}

bool isCheckable(const std::filesystem::path& path) {
    const std::string extension = extensionOf(path);
    return std::ranges::find(checkableImageExtensions, extension) != checkableImageExtensions.end();
}

// Directories the file manager shows as one document.
bool isPackage(const std::filesystem::path& path) {
    return extensionOf(path) == librarykit::BTZelkoLibrary::bundleExtension;
}

// One open folder of the listing's walk and the path its entries are named under.
struct WalkLevel {
    struct Close {
        void operator()(DIR* dir) const { ::closedir(dir); }
    };
    using Reader = std::unique_ptr<DIR, Close>;
    // Closing the stream also closes the descriptor under it, so popping a level releases both.
    Reader dir;
    std::filesystem::path path;
};

// Subfolders open relative to their parent, so that depth is not bounded by
// the longest path, and never through a link.
constexpr int subfolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Null when the folder cannot be opened (gone, replaced, unreadable, no
// descriptor left): the walk leaves it out.
DIR* openFolder(int parent, const char* name, int flags) {
    const int fd = ::openat(parent, name, flags);
    if (fd < 0) return nullptr;
    DIR* dir = ::fdopendir(fd);
    // fdopendir takes over the descriptor only when it succeeds; after a failure it is still ours
    // and would leak without this close.
    if (!dir) ::close(fd);
    return dir;
}

// A folder itself, not a link to one.
bool isFolder(int parent, const dirent& entry) {
    // Some file systems leave the type unknown, and only then is a stat needed. A link reports its
    // own type in both branches, so it never counts as a folder.
    if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
    struct stat facts {};
    return ::fstatat(parent, entry.d_name, &facts, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISDIR(facts.st_mode);
}

std::string aboutToBeShared(const std::optional<std::string>& name) {
    return "“" + name.value_or("") +
           gateText("” is about to be shared in the cloud: everyone you invite will see "
                    "everything inside it.");
}

ShareAlertButton shareAnywayButton() {
    return {gateText("Share Anyway"), ShareAlertButton::Role::destructive, false};
}
ShareAlertButton cancelButton() { return {gateText("Cancel"), ShareAlertButton::Role::cancel, true}; }

// Without a UI the answer is -1, which matches no button index, so callers that compare with an
// index take it as a refusal.
int runAlert(SensitiveContentGateUI* ui, const ShareAlert& alert) {
    return ui ? ui->runAlert(alert) : -1;
}

}  // namespace

// Walks depth first with a stack of open folders instead of recursion, holding one descriptor per
// level. Files come in the order the directory yields them, unsorted, and the walk ends as soon as
// limit is reached: with a limit of 2 and five images, the first two met are returned.
std::vector<platform::URL> imageFiles(const platform::URL& folder, std::size_t limit) {
    std::vector<platform::URL> urls;
    // The limit is tested only after an image is added, so zero has to be handled here or one file
    // would be returned.
    if (limit == 0) return urls;
    std::vector<WalkLevel> levels;
    const std::filesystem::path root = folder.path();
    // The root is opened without O_NOFOLLOW, so a chosen folder that is itself a link is still
    // listed; links met below it are not entered.
    if (DIR* dir = openFolder(AT_FDCWD, root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
        levels.push_back({WalkLevel::Reader(dir), root});
    while (!levels.empty()) {
        WalkLevel& level = levels.back();
        const dirent* entry = ::readdir(level.dir.get());
        if (!entry) {  // its end, or a read that failed: the parent goes on
            levels.pop_back();
            continue;
        }
        const std::string_view name = entry->d_name;
        if (name.starts_with(".")) continue;  // hidden entries, "." and ".."
        // This path serves only to name results and test extensions; opening goes through the
        // parent's descriptor.
        std::filesystem::path path = level.path / name;
        if (isCheckable(path)) {
            urls.push_back(platform::URL::fileURL(path.string()));
            if (urls.size() >= limit) break;
        }
        const int parent = ::dirfd(level.dir.get());
        // A package counts as one document, so images inside it are not listed.
        if (!isFolder(parent, *entry) || isPackage(path)) continue;
        // Adding a level may reallocate the vector and leave the reference level dangling, so
        // nothing uses it after this; the next round fetches back() again.
        if (DIR* dir = openFolder(parent, entry->d_name, subfolderFlags))
            levels.push_back({WalkLevel::Reader(dir), std::move(path)});
    }
    return urls;
}

std::string SensitiveContentGateModel::flaggedTitle() const {
    return "“" + folderName.value_or("") + gateText("” contains photos that may be explicit");
}

// With 3 flagged photos and a total of 120 this reads "3 of 120 photos in this folder were
// flagged."
std::string SensitiveContentGateModel::flaggedSummary() const {
    return std::to_string(flagged.get().size()) + gateText(" of ") + std::to_string(total.get()) +
           gateText(" photos in this folder were flagged.");
}

std::string SensitiveContentGateModel::aboutToBeShared() const {
    return quillmarsh::aboutToBeShared(folderName);
}

// Keeps the progress range from being empty when the total is 0.
int SensitiveContentGateModel::progressMaximum() const { return std::max(1, total.get()); }

std::string SensitiveContentGateModel::progressCountText() const {
    return quillmarsh::progressCountText(done.get(), total.get());
}

std::string SensitiveContentGateModel::cancelTitle() const {
    return cancelling.get() ? gateText("Stopping…") : gateText("Cancel");
}

SensitiveContentGateSheet::SensitiveContentGateSheet(int total,
                                                     std::optional<std::string> folderName,
                                                     SensitiveContentGateUI* ui)
    : model(std::make_shared<SensitiveContentGateModel>(total, std::move(folderName))), ui_(ui) {}

// The actions are installed in a second step because weak_from_this yields an empty pointer until
// a shared_ptr owns the sheet, which is not yet so inside the constructor.
std::shared_ptr<SensitiveContentGateSheet> SensitiveContentGateSheet::make(
    int total, std::optional<std::string> folderName, SensitiveContentGateUI* ui) {
    std::shared_ptr<SensitiveContentGateSheet> sheet(
        new SensitiveContentGateSheet(total, std::move(folderName), ui));
    sheet->installActions();
    return sheet;
}

// The sheet owns the model and the model owns these actions, so they hold the sheet weakly; a
// strong capture would keep both alive for good.
void SensitiveContentGateSheet::installActions() {
    std::weak_ptr<SensitiveContentGateSheet> weak = weak_from_this();
    model->onCancelAnalysis = [weak] {
        auto sheet = weak.lock();
        if (!sheet) return;
        // This only asks the analysis to stop. The sheet stays up, showing that it is stopping,
        // until the check returns and its main-queue block dismisses it.
        sheet->cancelToken->cancel();
        sheet->model->cancelling.set(true);
    };
    model->onChoice = [weak](bool share) {
        auto sheet = weak.lock();
        if (!sheet || !sheet->continuation_) return;
        // The continuation is taken out and cleared before it runs, so a second click or a closing
        // parent window finds none and the choice is delivered once at most.
        auto resume = std::move(sheet->continuation_);
        sheet->continuation_ = nullptr;
        resume(share);
    };
}

// Delays the sheet so that a check finishing within the given seconds shows no window. The
// finished_ test covers a block that still runs after dismiss.
void SensitiveContentGateSheet::schedulePresentation(double seconds) {
    std::weak_ptr<SensitiveContentGateSheet> weak = weak_from_this();
    presenter_.emplace([weak] {
        auto sheet = weak.lock();
        if (sheet && !sheet->finished_) sheet->present();
    });
    platform::DispatchQueue::main().asyncAfter(seconds, *presenter_);
}

// Does nothing when a window is already attached or there is no UI. The phase decides the height,
// so it has to be set before this call.
void SensitiveContentGateSheet::present() {
    if (window_ || !ui_) return;
    const bool found = model->phase.get() == SensitiveContentGateModel::Phase::found;
    std::weak_ptr<SensitiveContentGateSheet> weak = weak_from_this();
    window_ = ui_->attachSheet(model, width, found ? foundHeight : analyzingHeight, [weak] {
        if (auto sheet = weak.lock()) sheet->parentClosed();
    });
}

void SensitiveContentGateSheet::dismiss() {
    finished_ = true;
    if (presenter_) presenter_->cancel();
    presenter_.reset();
    window_.reset();
}

// Serves both phases. During analysis no continuation is set, so only the cancel takes effect;
// once photos were found, the waiting choice receives false. Without this, closing the parent
// would leave the caller waiting for an answer.
void SensitiveContentGateSheet::parentClosed() {
    window_.reset();
    if (model->onCancelAnalysis) model->onCancelAnalysis();
    if (model->onChoice) model->onChoice(false);
}

// Switches the sheet to the flagged photos, presenting it at once if the delay has not yet passed.
// The choice is kept for a later click when a window exists; otherwise an alert asks and choice
// runs before this method returns.
void SensitiveContentGateSheet::awaitChoice(const std::vector<platform::URL>& flagged,
                                            std::function<void(bool)> choice) {
    std::vector<SensitiveContentGateModel::Item> items;
    items.reserve(flagged.size());
    for (const auto& url : flagged) items.push_back({url});
    model->flagged.set(std::move(items));
    model->phase.set(SensitiveContentGateModel::Phase::found);
    if (presenter_) presenter_->cancel();
    presenter_.reset();
    if (window_)
        window_->resize(width, foundHeight);
    else
        present();
    if (window_) {
        continuation_ = std::move(choice);
        return;
    }
    choice(confirmWithAlert());
}

ShareAlert SensitiveContentGateSheet::flaggedAlert(const SensitiveContentGateModel& model) {
    return {ShareAlert::Style::warning, model.flaggedTitle(), model.flaggedSummary(),
            {shareAnywayButton(), cancelButton()}};
}

// Index 0 is the first button of flaggedAlert, the one that shares; cancel and the -1 of a missing
// UI both mean no.
bool SensitiveContentGateSheet::confirmWithAlert() {
    return runAlert(ui_, flaggedAlert(*model)) == 0;
}

// The button order fixes the indices that confirmUncheckableFolder reads: share, settings, cancel
// when analysis is disabled, otherwise share, cancel.
ShareAlert uncheckableFolderAlert(const std::string& name, PublishContentUnverifiedReason reason) {
    ShareAlert alert{ShareAlert::Style::warning,
                     gateText("These photos can't be checked for explicit content"),
                     contentFilterFailureText(reason) + "\n\n" + aboutToBeShared(name),
                     {shareAnywayButton()}};
    if (reason == PublishContentUnverifiedReason::analysisDisabled)
        alert.buttons.push_back({gateText("Open Privacy Settings")});
    alert.buttons.push_back(cancelButton());
    return alert;
}

bool confirmUncheckableFolder(SensitiveContentGateUI* ui, const std::string& name,
                              PublishContentUnverifiedReason reason) {
    const ShareAlert alert = uncheckableFolderAlert(name, reason);
    // Three buttons mean that index 1 opens the settings; with two buttons the same index is
    // cancel, so the answer cannot be read without this flag.
    const bool offersSettings = alert.buttons.size() == 3;
    // Opening the settings answers nothing, so the same alert comes back until the user shares or
    // cancels. The reason is not looked up again in between.
    for (;;) {
        const int answer = runAlert(ui, alert);
        if (answer == 0) return true;
        if (!(offersSettings && answer == 1)) return false;
        openPrivacySettings();
    }
}

// Returns a reference, so assigning to the result installs the UI. standard() copies the pointer
// as it stands, so ports made before the installation keep null.
SensitiveContentGateUI*& installedSensitiveContentGateUI() {
    static SensitiveContentGateUI* ui = nullptr;
    return ui;
}

SensitiveContentGatePorts SensitiveContentGatePorts::standard() {
    return {&PublishContentGate::shared(), installedSensitiveContentGateUI(),
            [](std::string line) { BufferedLogger::log(std::move(line)); }};
}

namespace {

using FolderDone = std::function<void(std::expected<void, FolderShareError>)>;

void finishFolderCheck(bool share, const FolderDone& done) {
    if (share)
        done({});
    else
        done(std::unexpected(FolderShareError::of(FolderShareError::Kind::blockedBySensitiveContent)));
}

// Each progress report is a main-queue block of its own.
PublishContentGate::Progress progressInto(std::weak_ptr<SensitiveContentGateModel> model) {
    // The weak reference turns a report that arrives after the model is gone into a no-op.
    return [model](int done, int total) {
        platform::DispatchQueue::main().async([model, done, total] {
            if (auto m = model.lock()) {
                m->done.set(done);
                m->total.set(total);
            }
        });
    };
}

void analyseFolder(const SensitiveContentGatePorts& ports, const std::string& name,
                   std::vector<platform::URL> listed, const FolderDone& done) {
    const int total = static_cast<int>(listed.size());
    auto sheet = SensitiveContentGateSheet::make(total, name, ports.ui);
    sheet->schedulePresentation(sensitiveContentPresentationDelay);
    // Shared ownership lets the queued block be copied without copying the list, and keeps the
    // photos alive for the whole analysis.
    auto photos = std::make_shared<std::vector<platform::URL>>(std::move(listed));
    auto token = sheet->cancelToken;
    auto progress = progressInto(sheet->model);
    platform::DispatchQueue::global(platform::QoS::userInitiated).async([=] {
        auto report = std::make_shared<PublishContentReport>(
            ports.analyser->check(*photos, true, token.get(), progress));
        platform::DispatchQueue::main().async([=] {
            // Cancellation is tested before the verdicts, so a stopped check refuses the share
            // whatever it had found by then.
            if (token->isCancelled()) {
                sheet->dismiss();
                finishFolderCheck(false, done);
                return;
            }
            std::vector<platform::URL> flagged;
            // Verdicts and URLs are parallel: verdicts[i] belongs to urls[i].
            for (std::size_t i = 0; i < report->verdicts.size(); ++i)
                if (report->verdicts[i].kind == PublishContentVerdict::Kind::blocked)
                    flagged.push_back(report->urls[i]);
            if (flagged.empty()) {
                sheet->dismiss();
                finishFolderCheck(true, done);
                return;
            }
            const std::size_t count = flagged.size();
            // The stored choice holds the sheet that stores it, which keeps the sheet alive while
            // the user decides. Moving the continuation out in onChoice breaks that cycle.
            sheet->awaitChoice(flagged, [=](bool share) {
                sheet->dismiss();
                if (ports.log) {
                    ports.log(share ? "🔞 GATE: cartella condivisa con " + std::to_string(count) +
                                          " foto segnalate — confermato dall'utente"
                                    : "🔞 GATE: condivisione della cartella annullata (" +
                                          std::to_string(count) + " foto segnalate)");
                }
                finishFolderCheck(share, done);
            });
        });
    });
}

}  // namespace

// Returns at once; done comes later on the main queue, so a caller that waits for it must not
// block that queue.
void checkFolderBeforeSharing(const SensitiveContentGatePorts& ports, const platform::URL& folder,
                              const std::string& name, FolderDone done) {
    platform::DispatchQueue::global(platform::QoS::userInitiated).async([=] {
        auto listing = std::make_shared<std::vector<platform::URL>>(
            imageFiles(folder, sensitiveContentListingLimit));
        platform::DispatchQueue::main().async([=] {
            // A folder without listed images passes without analysis or question.
            if (listing->empty()) {
                done({});
                return;
            }
            // A missing analyser is handled like one that reports notEntitled, so the user is
            // asked instead of the folder passing silently.
            if (auto reason = ports.analyser ? ports.analyser->unavailableReason()
                                             : std::optional{PublishContentUnverifiedReason::notEntitled}) {
                if (ports.log) {
                    ports.log("🔞 GATE: analisi non disponibile (" + std::string(caseName(*reason)) +
                              ") — chiedo conferma su " + std::to_string(listing->size()) +
                              " foto (cartella condivisa)");
                }
                finishFolderCheck(confirmUncheckableFolder(ports.ui, name, *reason), done);
                return;
            }
            analyseFolder(ports, name, std::move(*listing), done);
        });
    });
}

// Flagged photos raise no question here: the caller gets the report and decides. An empty optional
// means the user cancelled, even if the check had already finished.
void checkPhotosBeforePublishing(const SensitiveContentGatePorts& ports,
                                 std::vector<platform::URL> photos,
                                 std::function<void(std::optional<PublishContentReport>)> done) {
    auto sheet = SensitiveContentGateSheet::make(static_cast<int>(photos.size()), std::nullopt,
                                                 ports.ui);
    sheet->schedulePresentation(sensitiveContentPresentationDelay);
    auto shared = std::make_shared<std::vector<platform::URL>>(std::move(photos));
    auto token = sheet->cancelToken;
    auto progress = progressInto(sheet->model);
    platform::DispatchQueue::global(platform::QoS::userInitiated).async([=] {
        auto report = std::make_shared<PublishContentReport>();
        if (ports.analyser) {
            *report = ports.analyser->check(*shared, true, token.get(), progress);
        } else {
            // Without an analyser each photo still gets a verdict, so the URLs and verdicts keep
            // equal length.
            report->urls = *shared;
            report->verdicts.assign(shared->size(), PublishContentVerdict::unverifiable(
                                                        PublishContentUnverifiedReason::notEntitled));
        }
        platform::DispatchQueue::main().async([=] {
            // The sheet goes first, so whatever done presents does not meet it still attached.
            sheet->dismiss();
            if (token->isCancelled())
                done(std::nullopt);
            else
                done(std::move(*report));
        });
    });
}

}  // namespace quillmarsh
