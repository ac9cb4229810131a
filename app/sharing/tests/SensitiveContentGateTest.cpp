/*
 * Exercises the check for explicit photos that runs before a folder is shared or photos are
 * published. A scripted analyser and a fake UI stand at the gate's ports: the analyser decides by
 * file name, and the UI records sheets and alerts and gives prepared answers. gateStart begins a
 * folder check and GateRun collects its log lines and outcome, which arrive once the test has run
 * the main loop. The time scope replaces the clock, so the delay before the progress sheet is
 * stepped by hand. The listing of image files is tested directly, partly in a child process whose
 * rights and descriptors are cut down.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "app/sharing/ContentFilterTexts.hpp"
#include "app/sharing/SensitiveContentGate.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace {

using namespace quillmarsh;
namespace fs = std::filesystem;
using Reason = PublishContentUnverifiedReason;

// An analyser that answers from a script: the photos whose file names begin
// with "x" are flagged. With `hold`, it waits until the test releases it.
class GateScriptedAnalyser : public PublishContentGate {
public:
    std::optional<Reason> unavailable;
    // Set before the check starts; while the future is not ready, check() blocks in its first
    // line.
    std::optional<std::shared_future<void>> hold;
    // Atomic because check() runs away from the test's thread: the tests go on stepping the clock
    // while it is held.
    std::atomic<int> analysed{0};

    std::optional<Reason> unavailableReason() override { return unavailable; }
    PublishContentReport check(const std::vector<platform::URL>& photos, bool,
                               const SensitiveContentCancelToken* token,
                               const Progress& progress) override {
        // The wait comes before the token is read, so a cancel made during the hold reaches the
        // verdict of each photo.
        if (hold) hold->wait();
        PublishContentReport report{photos, {}};
        for (const auto& url : photos) {
            // Cancelling takes precedence over the name: "x.jpg" is blocked in a normal run but
            // unverifiable once the token is cancelled.
            const bool flag = url.lastPathComponent().starts_with("x");
            report.verdicts.push_back(token && token->isCancelled()
                                          ? PublishContentVerdict::unverifiable(Reason::analysisFailed)
                                          : flag ? PublishContentVerdict::blocked()
                                                 : PublishContentVerdict::verified());
            ++analysed;
        }
        // Progress is reported once, as complete, after the last verdict; no partial count is ever
        // sent.
        if (progress) progress(static_cast<int>(photos.size()), static_cast<int>(photos.size()));
        return report;
    }
};

struct GateFakeWindow : SensitiveContentSheetWindow {
    // Both pointers lead into the GateFakeUI that made the window, so that object must outlive it.
    std::vector<std::pair<int, int>>* sizes;
    bool* open;
    void resize(int width, int height) override { sizes->push_back({width, height}); }
    // Destroying the window is what closing means here; tests read the cleared flag to see that
    // the gate let go of its sheet.
    ~GateFakeWindow() override { *open = false; }
};

class GateFakeUI : public SensitiveContentGateUI {
public:
    bool hasWindow = true;
    bool open = false;
    std::vector<std::pair<int, int>> sizes;
    std::function<void()> closeParent;
    std::shared_ptr<SensitiveContentGateModel> model;
    std::vector<ShareAlert> alerts;
    std::vector<int> answers;  // popped front; none left: -1

    std::unique_ptr<SensitiveContentSheetWindow> attachSheet(
        std::shared_ptr<SensitiveContentGateModel> m, int width, int height,
        std::function<void()> parentClosed) override {
        // A null result stands for having no window to attach to; the gate then falls back to
        // runAlert.
        if (!hasWindow) return nullptr;
        // Keeping the model and the close callback lets a test act as the user, by calling what
        // the buttons or the parent window would call.
        model = std::move(m);
        closeParent = std::move(parentClosed);
        sizes.push_back({width, height});
        open = true;
        auto window = std::make_unique<GateFakeWindow>();
        window->sizes = &sizes;
        window->open = &open;
        return window;
    }
    int runAlert(const ShareAlert& alert) override {
        alerts.push_back(alert);
        if (answers.empty()) return -1;
        const int answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
};

struct GateRun {
    std::vector<std::string> log;
    // Empty until the completion runs; after that it holds either success or the error that
    // stopped the share.
    std::optional<std::expected<void, FolderShareError>> outcome;
    // Counted apart from the value, because a second completion would overwrite the first
    // unnoticed.
    int outcomes = 0;
};

void gateTouch(const fs::path& path) {
    // Creates the parents too, so names such as "sub/deeper/c.dng" can be given directly.
    fs::create_directories(path.parent_path());
    // The content is one byte and no real image, which is enough because the listing and the
    // scripted analyser are tested on names.
    std::ofstream(path).put('x');
}

fs::path gateFolder(std::initializer_list<std::string> names) {
    const auto folder = platform::testing::makeScratchFolder("gate");
    for (const auto& name : names) gateTouch(folder / name);
    return folder;
}

// Returns with the check perhaps still under way. The ports and the completion refer to the
// analyser, UI and run, so these must live until it has finished.
void gateStart(GateScriptedAnalyser& analyser, GateFakeUI& ui, GateRun& run, const fs::path& folder) {
    SensitiveContentGatePorts ports{&analyser, &ui,
                                    [&run](std::string line) { run.log.push_back(std::move(line)); }};
    checkFolderBeforeSharing(ports, platform::URL::fileURL(folder.string(), true), "Trip",
                             [&run](std::expected<void, FolderShareError> outcome) {
                                 run.outcome = std::move(outcome);
                                 ++run.outcomes;
                             });
}

bool gateBlocked(const GateRun& run) {
    // The order matters: first that an outcome exists, then that it is an error, and only then is
    // error() read.
    return run.outcome && !*run.outcome &&
           run.outcome->error().kind == FolderShareError::Kind::blockedBySensitiveContent;
}

TEST(SensitiveContentGateTest, ListingSkipsHiddenFilesPackagesAndOtherTypes) {
    // Three of the seven names qualify: the extension is matched in either case, while the .psd,
    // the hidden file, the hidden folder and the package's content stay out.
    const auto folder = gateFolder({"Photo.JPG", "sub/photo.Jpeg", "photo.psd", ".hidden.jpg",
                                    ".cache/a.jpg", "Old.zelkolib/b.jpg", "sub/deeper/c.dng"});
    // Were the link followed, c.dng and photo.Jpeg would be listed twice.
    fs::create_directory_symlink(folder / "sub", folder / "link");
    std::vector<std::string> names;
    for (const auto& url : imageFiles(platform::URL::fileURL(folder.string(), true), 100))
        names.push_back(url.lastPathComponent());
    // The walk's order depends on the file system, so the names are sorted; capitals come first,
    // hence "Photo.JPG" before "c.dng".
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Photo.JPG", "c.dng", "photo.Jpeg"}));

    // Three photos match, so a result of two shows that the limit cuts the listing.
    EXPECT_EQ(imageFiles(platform::URL::fileURL(folder.string(), true), 2).size(), 2u);
    EXPECT_TRUE(imageFiles(platform::URL::fileURL((folder / "missing").string(), true), 9).empty());
}

// The folder's two new subfolders in the order a walk meets them, so that a
// case can put what it wants met first.
std::pair<fs::path, fs::path> gateSubfoldersInWalkOrder(const fs::path& folder) {
    fs::create_directory(folder / "a");
    fs::create_directory(folder / "b");
    std::vector<fs::path> order;
    // Directory order is up to the file system and need not be alphabetical, so it is read back
    // instead of assumed. The two folders must be the only entries.
    for (const auto& entry : fs::directory_iterator(folder)) order.push_back(entry.path());
    return {order.at(0), order.at(1)};
}

// `depth` nested folders named `name` below `top`, each made relative to its
// parent, so that the chain may be longer than the longest path; `photo` at
// the bottom when given.
void gateMakeChain(const fs::path& top, int depth, const std::string& name,
                   const char* photo = nullptr) {
    // Working from descriptors keeps each call's path to a single name, so the total length never
    // meets the path limit.
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int level = 0; level < depth; ++level) {
        ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        ASSERT_GE(next, 0);
        // The parent is already closed, so however deep the chain goes, at most two descriptors
        // are open at once.
        fd = next;
    }
    if (photo) ::close(::openat(fd, photo, O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    ::close(fd);
}

// The names the walk lists below `folder`, sorted, from a child process that
// first gives up reading folders its owner may not read and, with
// `spareDescriptors`, may open only that many more descriptors.
std::vector<std::string> gateListedInChild(const fs::path& folder, int spareDescriptors) {
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) return {"pipe failed"};
    // Giving up capabilities and lowering the hard limit cannot be counted on to be undone, so
    // both happen in a child and the test process keeps its own.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        // Version 3 of the capability call fills two 32-bit words per set, so an array of two is
        // required. Both capabilities cleared here have numbers below 32 and lie in the first
        // word.
        __user_cap_data_struct caps[2]{};
        if (::syscall(SYS_capget, &header, caps) == 0) {
            // A process run as root would otherwise read a folder whose permission bits are all
            // off, and the locked case would prove nothing.
            const unsigned dac = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
            caps[0].effective &= ~dac;
            caps[0].permitted &= ~dac;
            // _exit skips the exit handlers and stream buffers copied from the parent; the
            // differing codes tell which step failed.
            if (::syscall(SYS_capset, &header, caps) != 0) ::_exit(2);
        }
        if (spareDescriptors > 0) {
            // The limit just above the last of the next free descriptors.
            std::vector<int> spare;
            // dup takes the lowest free number, so the copies find the very slots that later opens
            // will get. With 0, 1, 2 and 4 in use and two spares, they land on 3 and 5.
            for (int i = 0; i < spareDescriptors; ++i) spare.push_back(::dup(channel[1]));
            const rlim_t highest = rlim_t(std::ranges::max(spare));
            // The copies must be closed again before the walk, or the slots just found would stay
            // occupied.
            for (const int fd : spare) ::close(fd);
            // The limit is one more than the highest usable number. With 3 and 5 found it becomes
            // 6, so 3 and 5 can be opened and nothing beyond.
            const rlimit limit{highest + 1, highest + 1};
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(3);
        }
        std::string names;
        // File names here contain no line break, so one can separate them in the pipe.
        for (const auto& url : imageFiles(platform::URL::fileURL(folder.string(), true), 100))
            names += url.lastPathComponent() + "\n";
        const bool written =
            ::write(channel[1], names.data(), names.size()) == static_cast<ssize_t>(names.size());
        ::_exit(written ? 0 : 4);
    }
    ::close(channel[1]);
    std::string text;
    char buffer[512];
    // read returns 0 only when no write end is left. The parent has closed its own, so the loop
    // ends when the child exits; otherwise it would wait forever.
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A failure is returned as if it were a file name, so the comparison fails and prints it. The
    // raw status is shown: exit code 3 appears as 768, that is 3 times 256.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {"child ended with status " + std::to_string(status)};
    std::vector<std::string> names;
    // Only names ended by a line break are taken, so empty text gives an empty list.
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1)
        names.push_back(text.substr(start, end - start));
    std::ranges::sort(names);
    return names;
}

TEST(SensitiveContentGateTest, ListingGoesOnPastSubfoldersItCannotOpen) {
    struct Case {
        const char* what;
        // Fills the subfolder the walk meets first.
        std::function<void(const fs::path& first)> block;
        int spareDescriptors;  // 0: the usual limit
        std::vector<std::string> listed;
    };
    // "later.jpg" lies in the subfolder met second, so finding it proves that the walk went on. A
    // dangling link is still listed by its name, though its target does not exist. The long chain
    // takes 24 times 201 bytes, 4824 in all, which exceeds Linux's path limit of 4096 while each
    // single name stays allowed.
    const std::vector<Case> cases{
        {"a dangling link",
         [](const fs::path& first) { fs::create_symlink("gone", first / "x.jpg"); },
         0,
         {"later.jpg", "x.jpg"}},
        {"a link to itself",
         [](const fs::path& first) { fs::create_symlink("self", first / "self"); },
         0,
         {"later.jpg"}},
        {"a folder its owner may not read",
         [](const fs::path& first) {
             // The file has to be made before the permissions go, since afterwards nothing could
             // be created inside without special rights.
             gateTouch(first / "locked" / "hidden-from-walk.jpg");
             fs::permissions(first / "locked", fs::perms::none);
         },
         0,
         {"later.jpg"}},
        {"a folder deeper than the longest path",
         [](const fs::path& first) { gateMakeChain(first, 24, std::string(200, 'd'), "deep.jpg"); },
         0,
         {"deep.jpg", "later.jpg"}},
        // The first subfolder itself opens; nothing is left for the one inside it.
        {"no descriptor left for a subfolder",
         [](const fs::path& first) { gateTouch(first / "inner" / "unopened.jpg"); },
         2,
         {"later.jpg"}},
        {"a branch deeper than the descriptor limit",
         [](const fs::path& first) {
             // This photo sits above the deep branch and must be listed even though the branch is
             // not followed to its end.
             gateTouch(first / "near.jpg");
             // Forty levels against eight spare descriptors: a walk that keeps one open per level
             // runs out long before "far.jpg".
             gateMakeChain(first, 40, "d", "far.jpg");
         },
         8,
         {"later.jpg", "near.jpg"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto folder = platform::testing::makeScratchFolder("gate-walk");
        const auto [first, later] = gateSubfoldersInWalkOrder(folder);
        // Blocking the folder met first is essential; were it met second, "later.jpg" would be
        // listed before the obstacle and a walk that gave up would still pass.
        c.block(first);
        gateTouch(later / "later.jpg");
        EXPECT_EQ(gateListedInChild(folder, c.spareDescriptors), c.listed);
        std::error_code absent;  // lets the scratch tree be removed
        // Only one case creates "locked"; with the error code given, the others pass over the
        // missing path instead of throwing.
        fs::permissions(first / "locked", fs::perms::owner_all, absent);
    }
}

TEST(SensitiveContentGateTest, AQuickCleanCheckShowsNothing) {
    platform::testing::TestTimeScope time;
    GateScriptedAnalyser analyser;
    GateFakeUI ui;
    GateRun run;
    gateStart(analyser, ui, run, gateFolder({"a.jpg", "b.heic"}));
    time.runUntilIdle();
    // A whole second goes past the moment a slow check would show its sheet, so a sheet left
    // pending after the outcome would be noticed.
    time.advanceAndRun(1.0);
    ASSERT_EQ(run.outcomes, 1);
    EXPECT_TRUE(run.outcome->has_value());
    EXPECT_TRUE(ui.sizes.empty());
    EXPECT_TRUE(ui.alerts.empty());
    EXPECT_TRUE(run.log.empty());
}

TEST(SensitiveContentGateTest, AFolderWithoutPhotosIsNotChecked) {
    platform::testing::TestTimeScope time;
    GateScriptedAnalyser analyser;
    // The analyser would refuse, which leads to an alert when there are photos. No alert here
    // means the empty listing settles the matter.
    analyser.unavailable = Reason::notEntitled;
    GateFakeUI ui;
    GateRun run;
    gateStart(analyser, ui, run, gateFolder({"notes.txt", ".x.jpg"}));
    time.runUntilIdle();
    ASSERT_EQ(run.outcomes, 1);
    EXPECT_TRUE(run.outcome->has_value());
    EXPECT_TRUE(ui.alerts.empty());
}

TEST(SensitiveContentGateTest, StoppingASlowCheckBlocksTheShareWithoutALogLine) {
    for (bool byParentWindow : {false, true}) {
        platform::testing::TestTimeScope time;
        GateScriptedAnalyser analyser;
        std::promise<void> release;
        // The promise keeps the check unfinished for as long as the test needs the sheet to be
        // due.
        analyser.hold = release.get_future().share();
        GateFakeUI ui;
        GateRun run;
        gateStart(analyser, ui, run, gateFolder({"a.jpg", "x.jpg"}));
        while (!time.mainLoop().drain()) platform::DispatchQueue::waitUntilIdleOrMainWork();
        // The steps bracket the delay: nothing at 0.44 seconds, the sheet by 0.46. The main loop
        // is drained by hand because the analyser is still blocked and the work cannot become
        // idle.
        time.clock().advance(0.44);
        time.mainLoop().drain();
        EXPECT_TRUE(ui.sizes.empty());
        time.clock().advance(0.02);
        time.mainLoop().drain();
        ASSERT_EQ(ui.sizes, (std::vector<std::pair<int, int>>{{480, 130}}));
        if (byParentWindow) {
            ui.closeParent();
        } else {
            // Cancelling does not interrupt the held analyser; the model only shows that it is
            // stopping until the check comes back.
            ui.model->onCancelAnalysis();
            EXPECT_TRUE(ui.model->cancelling.get());
        }
        // Must come before runUntilIdle, since the background check cannot end until it is
        // released.
        release.set_value();
        time.runUntilIdle();
        ASSERT_EQ(run.outcomes, 1);
        EXPECT_TRUE(gateBlocked(run)) << byParentWindow;
        EXPECT_FALSE(ui.open);
        EXPECT_TRUE(run.log.empty());
    }
}

TEST(SensitiveContentGateTest, FlaggedPhotosWaitForOneChoice) {
    platform::testing::TestTimeScope time;
    GateScriptedAnalyser analyser;
    GateFakeUI ui;
    GateRun run;
    // Three flagged names and 37 plain ones give the "3 of 40" expected in the summary.
    std::vector<std::string> names{"x1.jpg", "x2.jpg", "x3.jpg"};
    for (int i = 0; i < 37; ++i) names.push_back("p" + std::to_string(i) + ".jpg");
    const auto folder = platform::testing::makeScratchFolder("gate");
    for (const auto& name : names) gateTouch(folder / name);
    gateStart(analyser, ui, run, folder);
    time.runUntilIdle();
    // Shown at once in the decision phase, never first as the progress sheet.
    ASSERT_EQ(ui.sizes, (std::vector<std::pair<int, int>>{{480, 420}}));
    EXPECT_EQ(ui.model->phase.get(), SensitiveContentGateModel::Phase::found);
    EXPECT_EQ(ui.model->flaggedTitle(), "“Trip” contains photos that may be explicit");
    EXPECT_EQ(ui.model->flaggedSummary(), "3 of 40 photos in this folder were flagged.");
    EXPECT_EQ(ui.model->flagged.get().size(), 3u);
    // The analysis is over, yet no outcome may be given until the user has chosen.
    EXPECT_EQ(run.outcomes, 0);
    // The choice is made twice, as by a double click; the second must neither complete the share
    // again nor add another log line.
    ui.model->onChoice(true);
    ui.model->onChoice(true);
    time.runUntilIdle();
    EXPECT_EQ(run.outcomes, 1);
    EXPECT_TRUE(run.outcome->has_value());
    EXPECT_FALSE(ui.open);
    EXPECT_EQ(run.log, std::vector<std::string>{
                           "🔞 GATE: cartella condivisa con 3 foto segnalate — confermato dall'utente"});
}

TEST(SensitiveContentGateTest, WithoutAWindowFlaggedPhotosAreAskedInAnAlert) {
    platform::testing::TestTimeScope time;
    GateScriptedAnalyser analyser;
    GateFakeUI ui;
    ui.hasWindow = false;
    // The answer is a button's index: 1 is the second button, which also has the Return key, and
    // it refuses the share.
    ui.answers = {1};
    GateRun run;
    gateStart(analyser, ui, run, gateFolder({"x.jpg", "a.jpg"}));
    time.runUntilIdle();
    ASSERT_EQ(ui.alerts.size(), 1u);
    EXPECT_EQ(ui.alerts[0].message, "“Trip” contains photos that may be explicit");
    EXPECT_EQ(ui.alerts[0].informative, "1 of 2 photos in this folder were flagged.");
    ASSERT_EQ(ui.alerts[0].buttons.size(), 2u);
    EXPECT_EQ(ui.alerts[0].buttons[0].role, ShareAlertButton::Role::destructive);
    EXPECT_TRUE(ui.alerts[0].buttons[1].returnKey);
    EXPECT_TRUE(gateBlocked(run));
    EXPECT_EQ(run.log, std::vector<std::string>{
                           "🔞 GATE: condivisione della cartella annullata (1 foto segnalate)"});
}

TEST(SensitiveContentGateTest, AnUnavailableCheckAsksTheUser) {
    platform::testing::TestTimeScope time;
    int settingsOpened = 0;
    // The hook is shared by the whole process and refers to a local counter, so it is cleared at
    // the end, before that counter goes away.
    openPrivacySettingsHook() = [&settingsOpened] { ++settingsOpened; };
    struct Case {
        Reason reason;
        std::vector<int> answers;
        std::size_t buttons;
        bool shared;
        int settings;
    };
    // With no answer prepared, the alert returns -1 and the share is refused; 0 shares anyway.
    // When analysis is disabled there is a third button: 1 opens the settings, and the following 0
    // shares.
    for (const Case& c : {Case{Reason::notEntitled, {}, 2, false, 0},
                          Case{Reason::notEntitled, {0}, 2, true, 0},
                          Case{Reason::analysisDisabled, {1, 0}, 3, true, 1}}) {
        settingsOpened = 0;
        GateScriptedAnalyser analyser;
        analyser.unavailable = c.reason;
        GateFakeUI ui;
        ui.answers = c.answers;
        GateRun run;
        gateStart(analyser, ui, run, gateFolder({"a.jpg", "x.jpg"}));
        time.runUntilIdle();
        ASSERT_EQ(run.outcomes, 1);
        EXPECT_EQ(run.outcome->has_value(), c.shared);
        // "x.jpg" would have been flagged, so a count of zero shows that the analyser was never
        // run.
        EXPECT_EQ(analyser.analysed, 0);
        EXPECT_EQ(settingsOpened, c.settings);
        ASSERT_FALSE(ui.alerts.empty());
        const ShareAlert& alert = ui.alerts[0];
        EXPECT_EQ(alert.message, "These photos can't be checked for explicit content");
        EXPECT_EQ(alert.informative,
                  contentFilterFailureText(c.reason) +
                      "\n\n“Trip” is about to be shared in the cloud: everyone you invite will "
                      "see everything inside it.");
        ASSERT_EQ(alert.buttons.size(), c.buttons);
        EXPECT_EQ(alert.buttons.back().title, "Cancel");
        EXPECT_TRUE(alert.buttons.back().returnKey);
        // The number is that of the photos found, not of flagged ones, and the line is logged once
        // even where two answers are scripted.
        EXPECT_EQ(run.log, std::vector<std::string>{"🔞 GATE: analisi non disponibile (" +
                                                    std::string(caseName(c.reason)) +
                                                    ") — chiedo conferma su 2 foto (cartella condivisa)"});
    }
    openPrivacySettingsHook() = nullptr;
}

// Only the first photos up to the listing limit are checked; the rest are
// shared unchecked, without a question.
TEST(SensitiveContentGateTest, PhotosPastTheListingLimitAreSharedUnchecked) {
    platform::testing::TestTimeScope time;
    const auto folder = platform::testing::makeScratchFolder("gate-many");
    // Three files more than the limit are enough to tell a cut listing from a complete one.
    for (std::size_t i = 0; i < sensitiveContentListingLimit + 3; ++i) {
        const int fd = ::open((folder / ("p" + std::to_string(i) + ".jpg")).c_str(),
                              O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    GateScriptedAnalyser analyser;
    GateFakeUI ui;
    // Should a question be asked after all, this answer would refuse it and the share would not
    // succeed.
    ui.answers = {-1};
    GateRun run;
    gateStart(analyser, ui, run, folder);
    time.runUntilIdle();
    EXPECT_EQ(analyser.analysed, static_cast<int>(sensitiveContentListingLimit));
    EXPECT_TRUE(ui.alerts.empty());
    ASSERT_EQ(run.outcomes, 1);
    EXPECT_TRUE(run.outcome->has_value());
}

TEST(SensitiveContentGateTest, PublishingReturnsTheReportOrNothingWhenCancelled) {
    platform::testing::TestTimeScope time;
    const auto folder = gateFolder({"a.jpg", "x.jpg"});
    const std::vector<platform::URL> photos{platform::URL::fileURL((folder / "a.jpg").string()),
                                            platform::URL::fileURL((folder / "x.jpg").string())};
    // A promise can be fulfilled only once, so each pass builds its own along with a new analyser
    // and UI.
    for (bool cancel : {false, true}) {
        GateScriptedAnalyser analyser;
        std::promise<void> release;
        analyser.hold = release.get_future().share();
        GateFakeUI ui;
        // The outer optional tells whether the completion ran, the inner one whether it brought a
        // report; a cancelled check sets the outer and leaves the inner empty.
        std::optional<std::optional<PublishContentReport>> result;
        checkPhotosBeforePublishing({&analyser, &ui, {}}, photos,
                                    [&result](std::optional<PublishContentReport> r) { result = std::move(r); });
        // Half a second is past the sheet's delay, and the photos are passed in directly, so there
        // is no folder listing to wait for first.
        time.clock().advance(0.5);
        time.mainLoop().drain();
        ASSERT_TRUE(ui.open);
        // Without a folder there is no name to show, unlike in the folder check.
        EXPECT_EQ(ui.model->folderName, std::nullopt);
        if (cancel) ui.model->onCancelAnalysis();
        release.set_value();
        time.runUntilIdle();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->has_value(), !cancel);
        if (!cancel) {
            EXPECT_EQ((*result)->blockedCount(), 1);
        }
        EXPECT_FALSE(ui.open);
    }
}

}  // namespace
