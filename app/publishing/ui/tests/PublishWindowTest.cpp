/*
 * Drives the publish window through its widgets and checks the view, the model's state, the
 * gallery store and the clipboard. SetUp() builds the service over a local store and installs an
 * environment whose functions lead back into the fixture; open() then presents a window and lets
 * the test loop settle. A test clicks a button, runs the loop until idle and reads the result.
 * Fixture fields such as signedIn and the injector's rules are read while the code runs, so a test
 * sets them before the step they should affect. TearDown() closes the window before the fixture's
 * objects go.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <filesystem>
#include <fstream>

#include "app/publishing/CloudKitPublishService.hpp"
#include "app/publishing/CloudKitPublishSheetService.hpp"
#include "app/publishing/PublishedGalleryStore.hpp"
#include "app/publishing/ui/PublishWindowController.hpp"
#include "platform/WindowFrame.hpp"
#include "platform/cloud/Container.hpp"
#include "platform/cloud/testing/BackendFixture.hpp"
#include "platform/cloud/testing/FaultInjectingTransport.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

namespace cloud = platform::cloud;
namespace fs = std::filesystem;
using cloud::testing::CallKind;
using cloud::testing::FaultAction;
using cloud::testing::FaultRule;
using platform::URL;
using Kind = PublishViewModel::State::Kind;

// The publish window over the real publishing service: alice's container on
// a fresh SQLite store behind the fault injector, photos whose names start
// with "blocked" failing the content check, exports of scripted renders and
// retry waits that step the store's clock.
class PublishWindowTest : public ::testing::Test {
protected:
    // Builds from the bottom up: store, container, service, sheet service, then the window
    // environment. The later objects refer to the earlier ones.
    void SetUp() override {
        platform::qt::ensureTestApplication();
        auto made = cloud::testing::BackendFixture::make(cloud::testing::Backend::sqlite);
        // A fatal check, since everything after it uses the fixture.
        ASSERT_TRUE(made) << made.error().description;
        fixture = std::move(*made);
        // The container's transport is wrapped as it is made, and injector keeps a handle on the
        // wrapper so that tests can add and clear fault rules later.
        container = fixture->container("alice", cloud::Environment::production, [this](auto inner) {
            injector =
                std::make_shared<cloud::testing::FaultInjectingTransport>(inner, &fixture->clock());
            return injector;
        });
        service = std::make_unique<CloudKitPublishService>(servicePorts());
        sheetService = std::make_unique<CloudKitPublishSheetService>(*service);
        // Kept in the fixture's folder, so sizes and window frames stored here do not touch the
        // standard defaults.
        defaults = std::make_unique<platform::UserDefaults>(fixture->folder() / "defaults.json");

        PublishWindowEnvironment environment;
        environment.service = [this]() -> PublishSheetService& { return *sheetService; };
        environment.modelPorts = [this] {
            PublishViewModelPorts ports;
            // Answers at once, within the call, and reports no progress.
            ports.checkContent =
                [this](std::vector<URL> urls, PublishViewModelPorts::ContentProgress,
                       PublishViewModelPorts::ContentCompletion done) { done(verdicts(urls)); };
            // Uses the real clipboard, which the tests read back.
            ports.copyText = [](const std::string& text) {
                QApplication::clipboard()->setText(QString::fromStdString(text));
            };
            ports.log = [this](const std::string& line) { logged.push_back(line); };
            ports.store = &store;
            ports.activity = &activity;
            return ports;
        };
        environment.view.contentSummary = [](const PublishContentReport& report) {
            return std::to_string(report.verifiedCount()) + " photos will be published";
        };
        environment.view.openLink = [this](const URL& link) { opened.push_back(link); };
        environment.view.isDevelopment = [this] { return development; };
        environment.defaults = [this]() -> platform::UserDefaults& { return *defaults; };
        // Only counts, so a refused request can be checked without a sound.
        environment.beep = [this] { ++beeps; };
        environment.log = [this](const std::string& line) { logged.push_back(line); };
        // Has to come before a test opens a window. The functions capture this, so the environment
        // must not stay installed after the test.
        PublishWindowEnvironment::install(std::move(environment));
    }

    // The order matters: the window closes, the loop finishes the work this leaves behind, and
    // only then is the standard environment put back. The fixture's members are destroyed after
    // that, when nothing should still call into them.
    void TearDown() override {
        if (auto* open = PublishWindowController::current()) open->window()->close();
        time.runUntilIdle();
        PublishWindowEnvironment::install(PublishWindowEnvironment::standard());
    }

    // Gives one verdict per URL, in the same order. For a.jpg, blocked.jpg and c.jpg that is
    // verified, blocked, verified, which the window sums up as 2 photos. Both the window's check
    // and the service's own use it, so they agree.
    static PublishContentReport verdicts(const std::vector<URL>& urls) {
        PublishContentReport report{urls, {}};
        for (const URL& url : urls)
            report.verdicts.push_back(url.lastPathComponent().starts_with("blocked")
                                          ? PublishContentVerdict::blocked()
                                          : PublishContentVerdict::verified());
        return report;
    }

    CloudKitPublishServicePorts servicePorts() {
        CloudKitPublishServicePorts p;
        // Read at each call, so clearing signedIn is enough to play a missing account: the service
        // then gets no container.
        p.container = [this] { return signedIn ? container : nullptr; };
        p.checkContent = [](const std::vector<URL>& urls, bool) { return verdicts(urls); };
        p.makeExporter = [this] {
            PublishExporter::Sources sources;
            // Nothing is found in the cache, so the exporter has to use the scripted render.
            sources.cachedLevel = [](const URL&, CacheLevel) {
                return std::optional<BitmapImage>();
            };
            // One flat 32 by 24 image for any photo and size: 32 * 24 * 4 = 3072 bytes, four per
            // pixel. The files on disk hold no image, so the pixels have to come from here.
            sources.render = [](const URL&, int) -> std::optional<BitmapImage> {
                return BitmapImage{
                    32, 24, std::make_shared<const std::vector<std::uint8_t>>(32 * 24 * 4, 90)};
            };
            // Has to agree with the dimensions of the rendered bitmap above.
            sources.orientedSize = [](const URL&) {
                return std::pair<std::int64_t, std::int64_t>{32, 24};
            };
            return PublishExporter::create(sources, fixture->folder() / "work");
        };
        p.assetID = [](const URL& url) -> std::optional<std::string> {
            return "id-" + url.lastPathComponent();
        };
        p.webLink = [](const std::string& id) {
            return PublishedGalleryEntry::webLink(id, "https://photos.example/gallery/",
                                                  cloud::Environment::production);
        };
        // Advances the store's clock in place of waiting, so retries take no real time. False
        // reports that a stop was requested during the wait.
        p.sleep = [this](double seconds, std::stop_token stop) {
            fixture->clock().advance(seconds);
            return !stop.stop_requested();
        };
        p.log = [](const std::string&) {};
        return p;
    }

    // Writes one-byte files into a folder called Lagoon and returns their URLs in the order given.
    // The folder's name matters: the window offers it as the gallery's title.
    std::vector<URL> photos(std::vector<std::string> names) {
        std::vector<URL> urls;
        fs::create_directories(fixture->folder() / "Lagoon");
        for (const auto& name : names) {
            const auto path = fixture->folder() / "Lagoon" / name;
            std::ofstream(path) << "x";
            urls.push_back(URL::fileURL(path.string()));
        }
        return urls;
    }

    // Runs the loop until idle, so the content check has ended and the view is settled on return.
    // The reference is good only while that window stays the current one.
    PublishWindowController& open(const std::vector<URL>& urls, PublishDestination destination) {
        PublishWindowController::present(urls, destination);
        time.runUntilIdle();
        return *PublishWindowController::current();
    }

    // Keeps a picture of the window for a person to look at. Only the saving is checked; the
    // pixels are not compared with anything.
    void screenshot(QWidget* window, const std::string& name) {
        const auto shots = fs::path(QM_BINARY_DIR) / "screenshots";
        fs::create_directories(shots);
        EXPECT_TRUE(window->grab().save(QString::fromStdString((shots / name).string())));
    }

    // Declared first, so it is set up before the other members and destroyed after them.
    platform::testing::TestTimeScope time;
    std::unique_ptr<cloud::testing::BackendFixture> fixture;
    std::shared_ptr<cloud::testing::FaultInjectingTransport> injector;
    std::shared_ptr<cloud::Container> container;
    // Declared before sheetService, which is built over it and therefore has to be destroyed
    // first.
    std::unique_ptr<CloudKitPublishService> service;
    std::unique_ptr<CloudKitPublishSheetService> sheetService;
    std::unique_ptr<platform::UserDefaults> defaults;
    PublishedGalleryStore store{std::nullopt};
    WebPublishActivity activity;
    // These two are read through the installed functions, not copied at set-up, so a test can
    // change them at any time.
    bool signedIn = true;
    bool development = true;
    int beeps = 0;
    std::vector<URL> opened;
    std::vector<std::string> logged;
};

// Follows one web publish from the opened window to the closed one: the layout before, the edited
// title, the upload, the stored entry, the link line and the two final buttons.
TEST_F(PublishWindowTest, PublishesTheVerifiedPhotosOfASelectionAsAWebPage) {
    auto& controller =
        open(photos({"a.jpg", "blocked.jpg", "c.jpg"}), PublishDestination::publicWeb);
    PublishView* view = controller.view();
    EXPECT_EQ(controller.window()->windowTitle(), "Publish Photos Online");
    EXPECT_EQ(view->titleField()->text(), "Lagoon");
    // The web page has a fixed size and no access choice, so neither menu is made, and the size
    // stands as plain text.
    EXPECT_EQ(view->sizeMenu(), nullptr);
    EXPECT_EQ(view->accessMenu(), nullptr);
    EXPECT_EQ(view->countLine()->text(), "3 photos");
    // The check's line, the status line and the small button are the sheet's
    // 11 points; captions one point smaller, the fixed size line one larger.
    const double eleven = view->contentLine()->font().pointSizeF();
    // The other fonts are measured against this one, so the checks hold whatever size the platform
    // gives it.
    EXPECT_DOUBLE_EQ(view->statusLine()->font().pointSizeF(), eleven);
    EXPECT_DOUBLE_EQ(view->settingsButton()->font().pointSizeF(), eleven);
    EXPECT_DOUBLE_EQ(view->countLine()->font().pointSizeF(), eleven - 1);
    EXPECT_DOUBLE_EQ(view->developmentNote()->font().pointSizeF(), eleven - 1);
    ASSERT_TRUE(view->sizeLine());
    EXPECT_EQ(view->sizeLine()->text(), "Web previews — 2048 px JPEG");
    EXPECT_DOUBLE_EQ(view->sizeLine()->font().pointSizeF(), eleven + 1);
    EXPECT_EQ(view->contentLine()->text(), "2 photos will be published");
    // The verdict line is medium weight in the text's own colour; only its shield is coloured.
    EXPECT_EQ(view->contentLine()->font().weight(), QFont::Medium);
    EXPECT_EQ(view->contentLine()->foregroundRole(), QPalette::WindowText);
    // The header's rows stand 10 points apart.
    EXPECT_EQ(view->sizeLine()->geometry().top() - view->titleField()->geometry().bottom() - 1, 10);
    // The shield is drawn from the program's symbols; the check's spinner is gone.
    EXPECT_FALSE(view->contentSymbol()->pixmap().isNull());
    EXPECT_TRUE(view->contentSymbol()->text().isEmpty());
    EXPECT_FALSE(view->contentSpinner()->isVisibleTo(controller.window()));
    ASSERT_TRUE(view->publishButton()->isEnabled());
    EXPECT_EQ(view->photoList()->model()->rowCount(), 3);
    // Three rows fit: no scroll bar.
    EXPECT_FALSE(view->photoList()->verticalScrollBar()->isVisible());
    // A row is its 11-point line with 5 points above and below.
    EXPECT_EQ(view->photoList()->sizeHintForRow(0),
              QFontMetrics(view->contentLine()->font()).height() + 10);

    // setText() does not emit textEdited, which stands for typing by the user, so the signal is
    // sent by hand. The outer spaces are there to be trimmed: the stored title is checked without
    // them.
    view->titleField()->setText("  Lagoon at dawn ");
    Q_EMIT view->titleField()->textEdited(view->titleField()->text());
    view->publishButton()->click();
    // Checked before the loop runs, so this is the state the click itself leaves. The count is
    // already 0 of 2, because the blocked photo is not uploaded.
    EXPECT_EQ(controller.model().state.get().kind, Kind::publishing);
    EXPECT_FALSE(view->titleField()->isEnabled());
    EXPECT_EQ(view->countLine()->text(), "0 of 2 photos uploaded");
    time.runUntilIdle();

    // Fatal, and prints the state's message, since the checks below mean nothing if the publish
    // failed.
    ASSERT_EQ(controller.model().state.get().kind, Kind::done)
        << controller.model().state.get().message;
    const auto entries = store.entries.get();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].title, "Lagoon at dawn");
    EXPECT_EQ(entries[0].photoCount, 2);
    EXPECT_EQ(entries[0].kind, PublishedGalleryKind::publicWeb);
    const QString link = QString::fromStdString(entries[0].link.absoluteString());
    // Publishing itself copies the link; no button has been pressed for it yet.
    EXPECT_EQ(QApplication::clipboard()->text(), link);
    // The link stands on at most two lines, whole while they hold it.
    QLabel* linkLine = view->linkLine();
    EXPECT_LE(linkLine->text().count('\n'), 1);
    // U+2026 is the ellipsis. The link can be compared whole only when the line was wide enough
    // not to be cut, which depends on the font.
    if (!linkLine->text().contains(QChar(0x2026))) {
        EXPECT_EQ(QString(linkLine->text()).remove('\n'), link);
    }
    EXPECT_EQ(view->doneLine()->text(), "Published — link copied to the clipboard");
    EXPECT_DOUBLE_EQ(view->doneLine()->font().pointSizeF(), eleven);
    EXPECT_EQ(view->doneLine()->font().weight(), QFont::Medium);
    EXPECT_DOUBLE_EQ(view->linkLine()->font().pointSizeF(), eleven);
    EXPECT_TRUE(QFontInfo(view->linkLine()->font()).fixedPitch());
    // The label breaks the link itself, as the newline in its text shows, so Qt's word wrap has to
    // stay off.
    EXPECT_FALSE(view->linkLine()->wordWrap());
    EXPECT_LE(view->linkLine()->sizeHint().height(),
              2 * QFontMetrics(view->linkLine()->font()).lineSpacing());
    // Narrower, it fills its first line and loses its middle to "…" on the
    // second; a copy of the selection across the cut gives the whole link.
    linkLine->resize(120, linkLine->height());
    // One newline means exactly two lines.
    EXPECT_EQ(linkLine->text().count('\n'), 1);
    EXPECT_TRUE(linkLine->text().contains(QChar(0x2026))) << linkLine->text().toStdString();
    EXPECT_TRUE(link.startsWith(linkLine->text().section('\n', 0, 0)));
    // Overwritten first, or the link copied by the publish would let the check below pass without
    // any copy from the label.
    QApplication::clipboard()->setText("something else");
    linkLine->setSelection(0, static_cast<int>(linkLine->text().size()));
    // Sent straight to the label, so it needs no keyboard focus and is handled before sendEvent()
    // returns.
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    QApplication::sendEvent(linkLine, &copy);
    EXPECT_EQ(QApplication::clipboard()->text(), link);
    EXPECT_EQ(view->countLine()->text(), "2 of 2 photos uploaded");
    EXPECT_FALSE(view->contentLine()->isVisibleTo(controller.window()));
    EXPECT_TRUE(view->doneButton()->isVisibleTo(controller.window()));
    // Shown because development is true in the fixture and the gallery is a public web page.
    EXPECT_TRUE(view->developmentNote()->isVisibleTo(controller.window()));
    EXPECT_FALSE(view->publishButton()->isVisibleTo(controller.window()));
    // The gallery's records are in the public database.
    const auto gallery =
        container->publicCloudDatabase().fetchRecord(cloud::RecordID{entries[0].id, {}});
    EXPECT_TRUE(gallery) << gallery.error().description;
    screenshot(controller.window(), "publish-window-done.png");

    view->openLinkButton()->click();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], entries[0].link);
    view->doneButton()->click();
    // The window closes through the loop, so current() is checked only once that is idle.
    time.runUntilIdle();
    EXPECT_EQ(PublishWindowController::current(), nullptr);
}

// Fails one publish on the network, checks what the window offers then, and lets the retry succeed
// in the same window.
TEST_F(PublishWindowTest, ANetworkFailureOffersRetryAsTheDefaultButton) {
    // Every save fails, beyond the service's own retries.
    injector->add(FaultRule{CallKind::modifyRecords, std::nullopt, std::nullopt, std::nullopt, 1, 0,
                            FaultAction(FaultAction::Kind::failCall)});
    auto& controller = open(photos({"a.jpg"}), PublishDestination::publicWeb);
    PublishView* view = controller.view();
    view->publishButton()->click();
    time.runUntilIdle();
    const auto state = controller.model().state.get();
    ASSERT_EQ(state.kind, Kind::failed);
    EXPECT_TRUE(state.retryable);
    EXPECT_EQ(view->statusLine()->text(),
              QString::fromStdString(PublishError::network().description()));
    // Being the default, the button also answers the Return key.
    EXPECT_TRUE(view->retryButton()->isDefault());
    EXPECT_EQ(view->cancelButton()->text(), "Close");
    EXPECT_TRUE(view->titleField()->isEnabled());
    // A failed publish must leave no entry, so the single one at the end can only come from the
    // retry.
    EXPECT_TRUE(store.entries.get().empty());
    screenshot(controller.window(), "publish-window-failed.png");

    // The rule has to go before the retry, or it would fail in the same way.
    injector->clear();
    view->retryButton()->click();
    time.runUntilIdle();
    EXPECT_EQ(controller.model().state.get().kind, Kind::done);
    EXPECT_EQ(store.entries.get().size(), 1u);
}

// The sheet offers web and full resolution; a stored "original" publishes at
// full resolution, anything unknown at the web size.
static_assert(sheetSizeOption("original") == PublishSizeOption::fullRes);
// Evaluated while compiling, so a wrong mapping stops the build. The match is exact: a capital
// letter or an empty value falls back to the web size.
static_assert(sheetSizeOption("fullRes") == PublishSizeOption::fullRes);
static_assert(sheetSizeOption("Original") == PublishSizeOption::web);
static_assert(sheetSizeOption("") == PublishSizeOption::web);

TEST_F(PublishWindowTest, ACloudShareUsesTheStoredSizeAndTheChosenAccess) {
    // Stored before the window is made, so the menu's first choice has to come from it.
    defaults->set(std::string(publishSizeOptionKey.name), std::string("original"));
    auto& controller = open(photos({"a.jpg", "b.jpg"}), PublishDestination::iCloudShare);
    PublishView* view = controller.view();
    EXPECT_EQ(controller.window()->windowTitle(), "Share Gallery via Cloud");
    ASSERT_NE(view->sizeMenu(), nullptr);
    EXPECT_EQ(view->sizeMenu()->currentText(), "Full resolution JPEG");
    EXPECT_EQ(view->selectedSize(), PublishSizeOption::fullRes);
    view->accessMenu()->setCurrentIndex(1);
    // Setting the index in code does not emit activated, which Qt keeps for a choice by the user,
    // so it is sent by hand for the model to learn of it.
    Q_EMIT view->accessMenu()->activated(1);
    EXPECT_EQ(controller.model().linkAccess.get(), PublishLinkAccess::invitedOnly);
    screenshot(controller.window(), "publish-window-share.png");

    view->publishButton()->click();
    time.runUntilIdle();
    ASSERT_EQ(controller.model().state.get().kind, Kind::done)
        << controller.model().state.get().message;
    const auto entry = store.entries.get().at(0);
    // The entry has to carry both choices: the size that came from the defaults and the access
    // picked in the menu.
    EXPECT_EQ(entry.kind, PublishedGalleryKind::iCloudShare);
    EXPECT_EQ(entry.sizeOption, PublishSizeOption::fullRes);
    EXPECT_EQ(entry.linkAccess, PublishLinkAccess::invitedOnly);
    // Hidden although development is true: the note belongs to public web galleries, not to
    // shares.
    EXPECT_FALSE(view->developmentNote()->isVisibleTo(controller.window()));

    // Index 0 is the web size. Picking it replaces the stored value, so the next window would
    // start from it.
    view->sizeMenu()->setCurrentIndex(0);
    Q_EMIT view->sizeMenu()->activated(0);
    EXPECT_EQ(defaults->stringForKey(std::string(publishSizeOptionKey.name)), "web");
}

TEST_F(PublishWindowTest, WithoutACloudAccountTheSheetSaysWhyAndCannotPublish) {
    // Cleared before open(), because the account is looked at while the window settles.
    signedIn = false;
    auto& controller = open(photos({"a.jpg"}), PublishDestination::publicWeb);
    PublishView* view = controller.view();
    // Blocked is a state of its own, apart from failed: here nothing was tried and the button is
    // disabled.
    EXPECT_EQ(controller.model().state.get().kind, Kind::blocked);
    EXPECT_EQ(view->statusLine()->text(),
              QString::fromStdString(PublishError::notSignedIn().description()));
    EXPECT_FALSE(view->publishButton()->isEnabled());
    EXPECT_FALSE(view->statusSymbol()->pixmap().isNull());
    EXPECT_TRUE(view->statusSymbol()->text().isEmpty());
    EXPECT_FALSE(view->statusSpinner()->isVisibleTo(controller.window()));
    screenshot(controller.window(), "publish-window-blocked.png");
}

// Takes the single window through three cases: a second request while idle, one during a publish,
// and one for another destination.
TEST_F(PublishWindowTest, OneWindowThatRefusesNewRequestsWhilePublishingAndCancelsOnClose) {
    auto& first = open(photos({"a.jpg", "b.jpg", "c.jpg"}), PublishDestination::publicWeb);
    // Idle and for the same destination: the window stays, and so do its three photos, as the new
    // one is not taken over.
    PublishWindowController::present(photos({"d.jpg"}), PublishDestination::publicWeb);
    EXPECT_EQ(PublishWindowController::current(), &first);
    EXPECT_EQ(first.urls().size(), 3u);

    // The first save waits until the publish is cancelled.
    injector->add(FaultRule{CallKind::modifyRecords, std::nullopt, std::nullopt, std::nullopt, 1, 1,
                            FaultAction(FaultAction::Kind::hold)});
    // The loop is not run after the click, so the publish is still under way for all the checks up
    // to the close.
    first.view()->publishButton()->click();
    // Publishing turns a spinner beside the status line, in the line's secondary colour.
    EXPECT_TRUE(first.view()->statusSpinner()->isVisibleTo(first.window()));
    EXPECT_EQ(first.view()->statusSpinner()->palette().color(QPalette::WindowText),
              first.view()->palette().color(QPalette::PlaceholderText));
    EXPECT_FALSE(first.view()->statusSymbol()->isVisibleTo(first.window()));
    PublishWindowController::present(photos({"d.jpg"}), PublishDestination::iCloudShare);
    EXPECT_EQ(PublishWindowController::current(), &first);
    // Counted over the whole test, so it also shows that the first repeated request, made while
    // idle, did not beep.
    EXPECT_EQ(beeps, 1);

    first.window()->close();
    // The window gives up its place at once; the cancelled publish ends only when the loop runs,
    // so the service is checked after that.
    EXPECT_EQ(PublishWindowController::current(), nullptr);
    time.runUntilIdle();
    // Compared as a whole string, so any change to the logged text has to be made here too.
    EXPECT_NE(std::ranges::find(logged, "📡 PUBLISH: finestra chiusa durante l'upload → annullo"),
              logged.end());
    EXPECT_FALSE(service->isPublishing());
    EXPECT_TRUE(store.entries.get().empty());

    auto& share = open(photos({"d.jpg"}), PublishDestination::iCloudShare);
    // An idle window is replaced when the request is for the other destination. The old controller
    // is then compared only by its address.
    PublishWindowController::present(photos({"e.jpg"}), PublishDestination::publicWeb);
    ASSERT_NE(PublishWindowController::current(), nullptr);
    EXPECT_NE(PublishWindowController::current(), &share);
    EXPECT_EQ(PublishWindowController::current()->destination(), PublishDestination::publicWeb);
}

// The size is left by a web window and found again by a share window, so both destinations use one
// stored frame.
TEST_F(PublishWindowTest, ReopensCentredWithTheSizeItWasLeftWith) {
    const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    auto& first = open(photos({"a.jpg"}), PublishDestination::publicWeb);
    EXPECT_LE((first.window()->geometry().center() - centre).manhattanLength(), 8);
    first.window()->show();
    const QRect frame(20, 30, 560, 480);
    first.window()->setGeometry(frame);
    // Delivers the resize before the window closes.
    QApplication::processEvents();
    first.window()->close();
    time.runUntilIdle();
    // Looked up in the fixture's own defaults, which shows that the window stores its frame in the
    // defaults the environment supplies.
    EXPECT_TRUE(defaults->stringForKey(platform::windowFrameKey("PublishWindow")));

    auto& again = open(photos({"b.jpg"}), PublishDestination::iCloudShare);
    EXPECT_EQ(again.window()->size(), frame.size());
    EXPECT_LE((again.window()->geometry().center() - centre).manhattanLength(), 8);
    screenshot(again.window(), "publish-window-reopened.png");
    again.window()->close();
    time.runUntilIdle();
}

}  // namespace
}  // namespace quillmarsh
