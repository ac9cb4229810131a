/*
 * Runs the orientation service on real JPEGs and sidecars in a scratch folder. The orientation
 * shown combines the one embedded in the file with a user rotation, and the sidecar stores the
 * combined result. The fixture collects the notifications posted and the log entries written, so
 * each test can check the returned value, the file on disk and these side effects together. The
 * memo, the logger, the write guard and the hooks are shared by the whole process, hence the
 * resets around each test.
 */
#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/xmp/SidecarUndoHook.hpp"
#include "app/xmp/XMPOperationsLogger.hpp"
#include "app/xmp/XMPOrientationService.hpp"
#include "app/xmp/XMPWriteGuard.hpp"
#include "app/xmp/tests/SidecarFixtures.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"
#include "platform/tests/TinyJPEG.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;
using platform::URL;
using testing::packet;
using testing::url;

// Copy of one XMPOrientationChanged notification, kept so that tests can check the number and
// order of posts.
struct Posted {
    URL imageURL;
    std::int64_t orientation = 0;
    std::int64_t quarterTurns = 0;
};

class XMPOrientationServiceTest : public ::testing::Test {
protected:
    // An earlier test may have left memoised sidecars or log entries behind. The queue is run
    // after the clear so that nothing pending turns up in the middle of the test.
    void SetUp() override {
        XMPSidecarManager::clearMemo();
        XMPOperationsLogger::shared().clear();
        time.runUntilIdle();
        folder = platform::testing::makeScratchFolder("orientation");
        observer = platform::NotificationCenter::defaultCenter().observe<XMPOrientationChanged>(
            [this](const XMPOrientationChanged& e) {
                posted.push_back({e.imageURL, e.orientation, e.quarterTurns});
            });
    }
    // Tests install hooks that capture their own locals by reference, so these must not stay set
    // after the test. Read-only roots left in the guard would make later writes fail.
    void TearDown() override {
        XMPWriteGuard::resetForTesting();
        XMPOrientationService::setEmbeddedOrientationResolver({});
        SidecarUndoHook::setRecordOutsideTransaction({});
        XMPSidecarManager::clearMemo();
    }

    // A JPEG whose Exif orientation is `exif` (none: no Exif).
    URL image(std::optional<int> exif, const std::string& name = "IMG_0001.JPG") {
        // Calling this again with the same name replaces the file. A file without Exif is a case
        // of its own, not the same as one that states orientation 1.
        const fs::path path = folder / name;
        platform::testing::writeTinyJPEG(path);
        if (exif) {
            platform::ImageSource::prepareMetadataLibrary();
            auto file = Exiv2::ImageFactory::open(path.string());
            file->readMetadata();
            // Exiv2 picks the tag's type from the C++ type assigned, and the orientation tag is a
            // 16-bit short.
            file->exifData()["Exif.Image.Orientation"] = static_cast<uint16_t>(*exif);
            file->writeMetadata();
        }
        return url(path);
    }

    // Entries reach the logger's list through the main queue, so it has to run before they are
    // read. Other operations are filtered out.
    std::vector<std::string> loggedDetails() {
        time.runUntilIdle();
        std::vector<std::string> details;
        for (const auto& op : XMPOperationsLogger::shared().operations())
            if (op.operation == "SET_ORIENTATION") details.push_back(op.details);
        return details;
    }

    platform::testing::TestTimeScope time;
    fs::path folder;
    XMPOrientationService service;
    std::vector<Posted> posted;
    platform::Subscription observer;
};

TEST_F(XMPOrientationServiceTest, RotationIsStoredRelativeToTheFilesOrientation) {
    const URL jpeg = image(6);
    const fs::path sidecar = folder / "IMG_0001.xmp";
    std::vector<URL> recorded;
    SidecarUndoHook::setRecordOutsideTransaction([&](const URL& u) { recorded.push_back(u); });

    EXPECT_EQ(service.embeddedOrientation(jpeg), XMPOrientation::fromEXIF(6));
    EXPECT_EQ(service.userRotation(jpeg), XMPOrientation::identity());
    // The file's own 6 doesn't count as a rotation made by the user.
    EXPECT_FALSE(service.hasUserRotation(jpeg));

    // Orientation 6 is a quarter turn clockwise, so one more makes a half turn, which is 3. The
    // sidecar gets that total, while userRotation reports just the difference from the file.
    auto turned = service.rotate(jpeg, 1);
    ASSERT_TRUE(turned) << turned.error().description();
    EXPECT_EQ(turned->exifOrientation(), 3);
    EXPECT_NE(testing::readFile(sidecar).find(R"(tiff:Orientation="3")"), std::string::npos);
    EXPECT_EQ(service.sidecarOrientation(jpeg), XMPOrientation::fromEXIF(3));
    EXPECT_EQ(service.userRotation(jpeg), XMPOrientation::quarterTurnClockwise());
    EXPECT_TRUE(service.hasUserRotation(jpeg));

    // Turning back reaches the file's own orientation, so the attribute is removed and not written
    // as 6.
    auto back = service.rotate(jpeg, -1);
    ASSERT_TRUE(back) << back.error().description();
    EXPECT_EQ(back->exifOrientation(), 6);
    EXPECT_EQ(testing::readFile(sidecar).find("tiff:Orientation"), std::string::npos);
    EXPECT_EQ(service.sidecarOrientation(jpeg), std::nullopt);

    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].imageURL, jpeg);
    EXPECT_EQ(posted[0].orientation, 3);
    EXPECT_EQ(posted[0].quarterTurns, 1);
    EXPECT_EQ(posted[1].orientation, 6);
    // Turns are reported modulo 4, so -1 arrives as 3.
    EXPECT_EQ(posted[1].quarterTurns, 3);
    EXPECT_EQ(loggedDetails(),
              (std::vector<std::string>{
                  "tiff:Orientation 6 \u2192 3",
                  "tiff:Orientation 3 \u2192 6 (rimossa: uguale all'EXIF del file)"}));
    // One call for each of the two writes, the one that removed the attribute included.
    EXPECT_EQ(recorded, (std::vector<URL>{jpeg, jpeg}));
}

// A crop is drawn on the photo as shown: turning the photo turns the crop with
// it, so that the same part of the picture stays kept.
TEST_F(XMPOrientationServiceTest, TheCropTurnsWithThePhoto) {
    struct Case {
        int turns;
        double left, top, right, bottom;
    };
    // The crop starts as left 0.1, top 0.2, right 0.5, bottom 0.6. A clockwise turn maps it to 1 -
    // bottom, left, 1 - top, right, which is 0.4, 0.1, 0.8, 0.5. The other rows follow the same
    // way for a half turn and a turn back.
    for (const Case& c :
         {Case{1, 0.4, 0.1, 0.8, 0.5}, Case{2, 0.5, 0.4, 0.9, 0.8}, Case{-1, 0.2, 0.5, 0.6, 0.9}}) {
        const URL jpeg = image(std::nullopt);
        testing::writeFile(folder / "IMG_0001.xmp",
                           packet(R"(crs:HasSettings="True" crs:HasCrop="True" )"
                                  R"(crs:CropLeft="0.1" crs:CropTop="0.2" )"
                                  R"(crs:CropRight="0.5" crs:CropBottom="0.6")"));
        // The sidecar was written directly, not through the manager, so a memoised state from the
        // previous round could hide it.
        XMPSidecarManager::clearMemo();
        ASSERT_TRUE(service.rotate(jpeg, c.turns)) << c.turns;
        // Cleared again so that the values below come from the file and not from memory.
        XMPSidecarManager::clearMemo();
        XMPSidecarManager manager;
        const auto metadata = manager.metadata(jpeg);
        ASSERT_TRUE(metadata && metadata->cameraRawSettings) << c.turns;
        const auto& crs = *metadata->cameraRawSettings;
        EXPECT_TRUE(crs.hasCrop) << c.turns;
        // A missing edge becomes -1, which no expected value is near, so the check fails without
        // reading an empty optional.
        EXPECT_NEAR(crs.cropLeft.value_or(-1), c.left, 1e-6) << c.turns;
        EXPECT_NEAR(crs.cropTop.value_or(-1), c.top, 1e-6) << c.turns;
        EXPECT_NEAR(crs.cropRight.value_or(-1), c.right, 1e-6) << c.turns;
        EXPECT_NEAR(crs.cropBottom.value_or(-1), c.bottom, 1e-6) << c.turns;
        fs::remove(folder / "IMG_0001.xmp");
    }
    // Without a crop, a turn writes no crop.
    const URL plain = image(std::nullopt, "IMG_0002.JPG");
    ASSERT_TRUE(service.rotate(plain, 1));
    EXPECT_EQ(testing::readFile(folder / "IMG_0002.xmp").find("Crop"), std::string::npos);
}

TEST_F(XMPOrientationServiceTest, WholeTurnsChangeNothing) {
    const URL jpeg = image(6);
    // Multiples of four succeed and return the present orientation, but they must not create a
    // sidecar, post a notification or add a log entry.
    for (int turns : {0, 4, -4}) {
        auto result = service.rotate(jpeg, turns);
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, XMPOrientation::fromEXIF(6));
    }
    EXPECT_FALSE(fs::exists(folder / "IMG_0001.xmp"));
    EXPECT_TRUE(posted.empty());
    EXPECT_TRUE(loggedDetails().empty());
}

TEST_F(XMPOrientationServiceTest, MirroredFilesTurnTheOtherWay) {
    const URL jpeg = image(2);
    auto result = service.rotate(jpeg, 1);
    ASSERT_TRUE(result);
    // On a mirrored image a clockwise turn as seen lowers the stored turn count: 0 - 1 is 3 modulo
    // 4. Mirrored with three turns is Exif orientation 5.
    EXPECT_EQ(*result, (XMPOrientation{true, 3}));
    EXPECT_NE(testing::readFile(folder / "IMG_0001.xmp").find(R"(tiff:Orientation="5")"),
              std::string::npos);
}

TEST_F(XMPOrientationServiceTest, SidecarOrientationOverPlainFile) {
    const URL jpeg = image(std::nullopt);
    testing::writeFile(folder / "IMG_0001.xmp", packet(R"(tiff:Orientation="8")"));
    EXPECT_EQ(service.embeddedOrientation(jpeg), XMPOrientation::identity());
    // With no orientation in the file, all of the sidecar's 8 counts as the user's: not mirrored,
    // three quarter turns.
    EXPECT_EQ(service.userRotation(jpeg), (XMPOrientation{false, 3}));
    EXPECT_TRUE(service.hasUserRotation(jpeg));
    EXPECT_EQ(service.effectiveOrientation(jpeg), XMPOrientation::fromEXIF(8));

    ASSERT_TRUE(service.clearSidecarOrientation(jpeg));
    EXPECT_EQ(service.sidecarOrientation(jpeg), std::nullopt);
    ASSERT_EQ(posted.size(), 1u);
    // Clearing falls back to the file, here 1. The notification reports 0 turns, and unlike a
    // rotation the clearing leaves no SET_ORIENTATION entry.
    EXPECT_EQ(posted[0].orientation, 1);
    EXPECT_EQ(posted[0].quarterTurns, 0);
    EXPECT_TRUE(loggedDetails().empty());
}

TEST_F(XMPOrientationServiceTest, ResolverAnswersForUnreadableFiles) {
    const URL offline = url(folder / "gone" / "IMG_0002.JPG");
    // The folder doesn't exist, so nothing can be read, and without a resolver the answer is
    // identity, not an error.
    EXPECT_EQ(service.embeddedOrientation(offline), XMPOrientation::identity());
    XMPOrientationService::setEmbeddedOrientationResolver(
        [&](const URL& u) -> std::optional<XMPOrientation> {
            if (u == offline) return XMPOrientation::fromEXIF(8);
            return std::nullopt;
        });
    EXPECT_EQ(service.embeddedOrientation(offline), XMPOrientation::fromEXIF(8));
    // The resolver has no answer for this URL, so the 6 in the file is used.
    EXPECT_EQ(service.embeddedOrientation(image(6)), XMPOrientation::fromEXIF(6));
}

TEST_F(XMPOrientationServiceTest, RefusalsChangeNothing) {
    const URL jpeg = image(6);
    testing::writeFile(folder / "IMG_0001.xmp", packet(R"(tiff:Orientation="8")"));
    // Set after the sidecar was written, so that the file exists and the refusals below concern
    // changing it.
    XMPWriteGuard::setReadOnlyRoots({folder.string()});
    auto expectRefusal = [](const XMPWriterError& error) {
        // The assertion leaves just this lambda when it fails, which still keeps the next line
        // from using a null pointer. The error names the photo, not the sidecar.
        ASSERT_NE(error.guardError(), nullptr);
        EXPECT_EQ(error.guardError()->fileName, "IMG_0001.JPG");
    };
    auto rotated = service.rotate(jpeg, 1);
    ASSERT_FALSE(rotated);
    expectRefusal(rotated.error());
    auto cleared = service.clearSidecarOrientation(jpeg);
    ASSERT_FALSE(cleared);
    expectRefusal(cleared.error());
    EXPECT_NE(testing::readFile(folder / "IMG_0001.xmp").find(R"(tiff:Orientation="8")"),
              std::string::npos);
    // The guard is lifted so that the next failure can come from the sidecar's content alone.
    XMPWriteGuard::resetForTesting();

    // A sidecar that is not UTF-8 is left as it is.
    const std::string bytes = "<x:xmpmeta \xff\xfe tiff:Orientation=\"8\"/>";
    testing::writeFile(folder / "IMG_0001.xmp", bytes);
    // The bytes FF and FE never occur in UTF-8. The rotation has to fail before writing, because a
    // rewrite could not preserve them.
    auto failed = service.rotate(jpeg, 1);
    ASSERT_FALSE(failed);
    ASSERT_NE(failed.error().writeError(), nullptr);
    EXPECT_EQ(failed.error().writeError()->kind, XMPWriteError::Kind::sidecarNotReadable);
    // Compared as raw bytes, since the content is not valid text.
    EXPECT_EQ(platform::FileSystem::readFile(folder / "IMG_0001.xmp").value(),
              platform::Data(bytes.begin(), bytes.end()));
    // Covers all the refusals above: neither the guard nor the unreadable sidecar led to a
    // notification or a log entry.
    EXPECT_TRUE(posted.empty());
    EXPECT_TRUE(loggedDetails().empty());
}

}  // namespace
}  // namespace quillmarsh
