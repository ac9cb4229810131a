// The program's own composition, run headless in a process of its own, and
// what the built and the installed program find at run time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QActionEvent>
#include <QApplication>
#include <QBuffer>
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QMenuBar>
#include <QScreen>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/cache/MultiResolutionCache.hpp"
#include "app/feedback/FeedbackDefaults.hpp"
#include "app/feedback/PNWEFeedbackQueue.hpp"
#include "app/feedback/ui/PNWEFeedbackPaletteController.hpp"
#include "app/grid/ui/GridDragPixmap.hpp"
#include "app/search/SearchIndexer.hpp"
#include "app/shell/ui/MainWindow.hpp"
#include "app/shell/ui/ProgramComposition.hpp"
#include "app/shell/ui/tests/composition/ComposedProgram.hpp"
#include "app/sync/LibrarySyncCore.hpp"
#include "app/sync/LibrarySyncManager.hpp"
#include "app/sync/tests/SyncTestSupport.hpp"
#include "camera-raw/RawEditHistory.hpp"
#include "cloud-web/GalleryPage.hpp"
#include "library-kit/BTAssetHistoryRecord.hpp"
#include "library-kit/BTSchema.hpp"
#include "ofx-host/OFXDescribeProbe.hpp"
#include "platform/ImageDestination.hpp"
#include "platform/ModelRunner.hpp"
#include "platform/TIFFFileWriter.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/cloud/server/Migrations.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

using ofxhost::OFXFindDescribeHelperFor;
using platform::ModelRunner;
using testing::composedProgram;
using ::testing::IsEmpty;

std::vector<EmptyPort> acceptedEmptyPorts() {
    return {deliberatelyEmptyPorts().begin(), deliberatelyEmptyPorts().end()};
}

TEST(ProgramCompositionTest, EveryDeclaredPortIsInstalledOrEmptyForAReason) {
    platform::PortRegistry registry;
    composedProgram().declarePorts(registry);
    ASSERT_FALSE(registry.ports().empty());
    const auto accepted = acceptedEmptyPorts();
    const PortAudit audit = auditPorts(registry, accepted);
    EXPECT_THAT(audit.unaccounted, IsEmpty()) << "neither installed at launch nor listed as empty";
    EXPECT_THAT(audit.listedButInstalled, IsEmpty()) << "installed now: take them off the list";
    EXPECT_THAT(audit.listedButUndeclared, IsEmpty());
    EXPECT_THAT(audit.declaredTwice, IsEmpty());
    for (const EmptyPort& port : accepted) EXPECT_FALSE(port.reason.empty()) << port.name;
}

// The PostgreSQL client, with the libraries it pulls in, is opened on its
// first call: a launch that opens no PostgreSQL store never loads it.
TEST(ProgramCompositionTest, TheLaunchLoadsNoPostgreSQLClient) {
    composedProgram();
    std::ifstream maps("/proc/self/maps");
    ASSERT_TRUE(maps);
    for (std::string line; std::getline(maps, line);)
        EXPECT_EQ(line.find("/libpq.so"), std::string::npos) << line;
}

TEST(ProgramCompositionTest, TheAuditNamesWhatIsMissingStaleOrDoubled) {
    platform::PortRegistry registry;
    registry.declare("installed", [] { return true; });
    registry.declare("forgotten", [] { return false; });
    registry.declare("empty on purpose", [] { return false; });
    registry.declare("installed after all", [] { return true; });
    registry.declare("no probe", nullptr);
    registry.declare("installed", [] { return true; });
    const EmptyPort listed[] = {{"empty on purpose", "why"},
                                {"installed after all", "why"},
                                {"removed long ago", "why"}};
    const PortAudit audit = auditPorts(registry, listed);
    EXPECT_THAT(audit.unaccounted, ::testing::ElementsAre("forgotten", "no probe"));
    EXPECT_THAT(audit.listedButInstalled, ::testing::ElementsAre("installed after all"));
    EXPECT_THAT(audit.listedButUndeclared, ::testing::ElementsAre("removed long ago"));
    EXPECT_THAT(audit.declaredTwice, ::testing::ElementsAre("installed"));
}

MainWindow* mainWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<MainWindow*>(widget)) return window;
    return nullptr;
}

// The launch starts the feedback outbox at once; its three main-queue steps
// then run in order: the feedback palette as it was left, the Presets menu,
// the main window fitted to its screen.
TEST(ProgramCompositionTest, TheLaunchsMainQueueStepsRunPaletteThenPresetsThenTheWindowsFit) {
    platform::qt::ensureTestApplication();
    platform::UserDefaults::standard().set(FeedbackDefaults::paletteVisible.key(), true);
    // The steps in the order they showed; the window starts at its screen's
    // size, so it is made smaller when the palette shows.
    class StepsWatch final : public QObject {
    public:
        std::vector<std::string> steps;
        bool outboxStartedAtPalette = false;
        bool eventFilter(QObject* watched, QEvent* event) override {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (event->type() == QEvent::Show && widget && widget->isWindow() &&
                !qobject_cast<MainWindow*>(widget) && steps.empty()) {
                steps.push_back("palette");
                outboxStartedAtPalette = PNWEFeedbackQueue::shared().started;
                if (MainWindow* window = mainWindow()) window->setGeometry(10, 10, 300, 200);
            }
            if (event->type() == QEvent::ActionAdded && qobject_cast<QMenuBar*>(watched) &&
                static_cast<QActionEvent*>(event)->action()->text().remove('&') == "Presets")
                steps.push_back(fitted() ? "presets after the fit" : "presets");
            return QObject::eventFilter(watched, event);
        }
        static bool fitted() {
            const MainWindow* window = mainWindow();
            return window &&
                   window->frameGeometry() == QGuiApplication::primaryScreen()->availableGeometry();
        }
    } watch;
    qApp->installEventFilter(&watch);
    composedProgram();
    EXPECT_TRUE(testing::turnUntil([&] { return watch.steps.size() == 2 && watch.fitted(); }));
    qApp->removeEventFilter(&watch);
    EXPECT_EQ(watch.steps, (std::vector<std::string>{"palette", "presets"}));
    EXPECT_TRUE(watch.outboxStartedAtPalette);
    EXPECT_TRUE(PNWEFeedbackPaletteController::shared().isVisible());
}

// A small original dragged out of the grid is drawn by the program's
// thumbnail decoder: a TIFF, which none of Qt's readers here opens, shows
// its picture rather than its icon.
TEST(ProgramCompositionTest, TheGridsDragImageShowsASmallOriginalThroughTheThumbnailDecoder) {
    composedProgram();
    const auto path = platform::testing::makeScratchFolder("drag-original") / "green.tif";
    constexpr int width = 120, height = 90;
    std::vector<std::uint16_t> pixels;
    for (int i = 0; i < width * height; ++i) pixels.insert(pixels.end(), {0, 40000, 0, 65535});
    ASSERT_TRUE(platform::writeTIFF16File(path, pixels, width, height, {}));
    const auto url = platform::URL::fileURL(path.string());
    ASSERT_TRUE(MultiResolutionCache::shared().canUseOriginalDirectly(url));
    const QImage image = gridDragPixmap({url}, {false}, 1, 200, 1).toImage();
    ASSERT_FALSE(image.isNull()) << "no picture at all";
    const QColor middle = image.pixelColor(image.width() / 2, image.height() / 2);
    EXPECT_GT(middle.green(), 120) << middle.name().toStdString();
    EXPECT_LT(middle.red(), 60) << middle.name().toStdString();
}

double meanGreen(QImage image) {
    image = image.convertToFormat(QImage::Format_RGBA8888);
    double sum = 0;
    const std::size_t pixels = std::size_t(image.width()) * std::size_t(image.height());
    for (std::size_t i = 0; i < pixels; ++i) sum += image.constBits()[i * 4 + 1];
    return pixels ? sum / double(pixels) : 0;
}

// A photo of the library has a version of its develop with its thumbnail; a
// sync brings a newer develop to the program's applier of fetched records.
// The new version gets a thumbnail the program's image cache developed with
// its settings; the older one keeps its own.
TEST(ProgramCompositionTest, AnEditHistorysThumbnailsReRenderAfterASyncBringsANewerDevelop) {
    composedProgram();
    const auto applier = LibrarySyncManager::shared().applier();
    ASSERT_TRUE(applier);
    const auto root = platform::testing::makeScratchFolder("history-thumbnails") / "Pictures";
    std::filesystem::create_directories(root);
    SyncStore& store = LibrarySyncManager::shared().core().syncStore();
    const auto folderID = platform::UUID::random();
    const std::string zone(librarykit::BTSchema::libraryZoneName);
    synctest::addFolder(store, folderID, root, zone);
    platform::ImageThumbnail grey{64, 48, std::vector<std::uint8_t>(64 * 48 * 4, 110)};
    ASSERT_TRUE(platform::ImageDestination::writeJPEG(grey, root / "grey.jpg", 0.9));
    std::ifstream in(root / "grey.jpg", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const auto row = synctest::addPhoto(store, root, "grey.jpg", bytes, folderID);
    const platform::URL photo = platform::URL::fileURL((root / "grey.jpg").string());

    const auto exposed = [](double exposure) {
        cameraraw::DevelopPayload payload;
        payload.values[0] = exposure;
        return payload;
    };
    // The older version's thumbnail: one blue picture, never a develop.
    QImage blue(32, 24, QImage::Format_RGBA8888);
    blue.fill(QColor(0, 0, 255));
    const auto bluePNG = [&] {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        blue.save(&buffer, "PNG");
        return platform::Data(bytes.begin(), bytes.end());
    }();
    cameraraw::RawEditHistory::historyQueue().sync([&] {
        cameraraw::RawEditHistory::recordHistoryVersion(photo, platform::Date::fromUnixTime(1.7e9),
                                                        exposed(-2), std::nullopt, bluePNG);
    });
    ASSERT_EQ(cameraraw::RawEditHistory::versions(photo).size(), 1u);

    auto versions = cameraraw::RawEditHistory::versionsForSync(row.assetID);
    versions.insert(versions.begin(),
                    {platform::Date::fromUnixTime(1.7e9 + 60), std::string("Laptop"),
                     *cameraraw::DevelopPayload::canonicalJSON(exposed(2))});
    const auto record =
        librarykit::BTAssetHistoryRecord::make(row.assetID, versions)
            .makeRecord({zone, std::string(platform::cloud::currentUserDefaultName)});
    {
        platform::testing::TestTimeScope time;
        applier->applyModifications({record}, platform::cloud::DatabaseScope::privateDatabase);
        applier->work().sync([] {});
        time.runUntilIdle();
    }

    const auto stored = cameraraw::RawEditHistory::versions(photo);
    ASSERT_EQ(stored.size(), 2u);
    ASSERT_TRUE(stored[0].thumbnailURL) << "the synced version has no thumbnail";
    const QImage developed(QString::fromStdString(stored[0].thumbnailURL->path()));
    ASSERT_FALSE(developed.isNull());
    EXPECT_LE(std::max(developed.width(), developed.height()), 320);
    // Exposure +2 on the grey photo: far brighter than its grey.
    EXPECT_GT(meanGreen(developed), 110 + 40);
    ASSERT_TRUE(stored[1].thumbnailURL);
    EXPECT_EQ(QImage(QString::fromStdString(stored[1].thumbnailURL->path()))
                  .convertToFormat(QImage::Format_RGBA8888),
              blue);
}

bool isExecutableFile(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR);
}

// What a program at `program` finds at run time.
void expectRuntimeFiles(const std::filesystem::path& program,
                        const std::filesystem::path& expectedModelHelper) {
    SCOPED_TRACE(program.string());
    EXPECT_TRUE(isExecutableFile(program));
    EXPECT_EQ(OFXFindDescribeHelperFor(program), program.parent_path() / "quillmarsh-ofx-describe");
    const auto options = ModelRunner::optionsForProgram(program, ModelRunner::builtHelperFolder());
    EXPECT_EQ(options.script, expectedModelHelper / "runner.js");
    for (const char* file : {"runner.js", "operations.js", "package.json"})
        EXPECT_TRUE(std::filesystem::is_regular_file(expectedModelHelper / file)) << file;
}

class ProgramRuntimeFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* set = std::getenv("QUILLMARSH_MODEL_RUNNER")) saved_ = set;
        ::unsetenv("QUILLMARSH_MODEL_RUNNER");
    }
    void TearDown() override {
        if (saved_) ::setenv("QUILLMARSH_MODEL_RUNNER", saved_->c_str(), 1);
    }

private:
    std::optional<std::string> saved_;
};

TEST_F(ProgramRuntimeFilesTest, TheProgramInTheBuildFolderFindsItsHelpers) {
    expectRuntimeFiles(QM_APP_PATH, std::filesystem::path(QM_SOURCE_DIR) / "tools/model-runner");
    // The pages and the schema are compiled in: nothing to find at run time.
    EXPECT_FALSE(cloudweb::galleryPageHTML().empty());
    EXPECT_FALSE(platform::cloud::server::containerSchemaJSON().empty());
}

TEST_F(ProgramRuntimeFilesTest, AnInstalledProgramFindsItsHelpersInItsPrefix) {
    const auto prefix = platform::testing::makeScratchFolder("prefix");
    const std::string command = std::string("'") + QM_CMAKE_COMMAND + "' --install '" + QM_BINARY_DIR +
                                "' --component program --prefix '" + prefix.string() + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const auto program = prefix / "bin/quillmarsh";
    expectRuntimeFiles(program, prefix / "share/quillmarsh/model-runner");
    EXPECT_TRUE(isExecutableFile(prefix / "bin/quillmarsh-cloud-web"));
    // The build's own helpers are not what it finds.
    EXPECT_NE(OFXFindDescribeHelperFor(program).parent_path(), std::filesystem::path(QM_APP_PATH).parent_path());

    // The installed program starts from there, in a folder of its own, shows
    // its window and quits.
    const auto here = platform::testing::makeScratchFolder("installed-run");
    const auto shot = here / "window.png";
    const std::string run = "cd '" + here.string() + "' && QUILLMARSH_SCREENSHOT='" + shot.string() +
                            "' timeout 60 '" + program.string() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(run.c_str()), 0) << run;
    EXPECT_TRUE(std::filesystem::is_regular_file(shot));
}

}  // namespace
}  // namespace quillmarsh
