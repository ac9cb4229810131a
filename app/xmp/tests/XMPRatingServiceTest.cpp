/*
 * Runs rating and label changes against real files in a scratch folder and checks what each change
 * leaves behind. A call on the service ends in the sidecar on disk, which the tests read back as
 * raw text, through XMPParser or through the service itself. Notifications gathered by the fixture
 * and entries in the shared operations logger show whether a change was announced. The sidecar
 * memo, the logger, the write guard and the undo hook are reached through static calls, so the
 * fixture resets them around the tests. Refused or needless changes must leave the file, the
 * notifications and the log untouched.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/xmp/SidecarUndoHook.hpp"
#include "app/xmp/XMPNamespaces.hpp"
#include "app/xmp/XMPOperationsLogger.hpp"
#include "app/xmp/XMPParser.hpp"
#include "app/xmp/XMPRatingService.hpp"
#include "app/xmp/XMPWriteGuard.hpp"
#include "app/xmp/XMPWriter.hpp"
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
using testing::readFile;
using testing::url;
using testing::writeFile;

// A sidecar another program wrote: an old-process develop setting, a crop,
// another schema, the rating between apostrophes, attributes one per line.
std::string foreignSidecar(std::string_view label = "") {
    // The four placeholders are filled in order: three namespaces, then the label. The label lands
    // directly behind the rating's closing apostrophe, so a caller passes its own line break and
    // indent, as in "\n    xmp:Label=\"Red\"". A literal brace added to this text would have to be
    // doubled for fmt.
    return fmt::format(
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Other 1.0\">\n"
        " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "  <rdf:Description rdf:about=\"\"\n"
        "    xmlns:xmp=\"{}\"\n"
        "    xmlns:crs=\"{}\"\n"
        "    xmlns:photoshop=\"{}\"\n"
        "    crs:ProcessVersion=\"5.7\"\n"
        "    crs:Exposure=\"+0.35\"\n"
        "    crs:HasCrop=\"True\"\n"
        "    crs:CropTop=\"0.1\"\n"
        "    photoshop:Credit=\"Ada\"\n"
        "    xmp:Rating='2'{}>\n"
        "   <!-- kept as written -->\n"
        "  </rdf:Description>\n"
        " </rdf:RDF>\n"
        "</x:xmpmeta>\n",
        XMPNamespace::xmp, XMPNamespace::cameraRaw, XMPNamespace::photoshop, label);
}

// Offers one JPEG without XMP and the path its sidecar would have. The sidecar itself is not
// created here, so a test that needs an existing one writes it first.
class XMPRatingServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        XMPSidecarManager::clearMemo();
        XMPOperationsLogger::shared().clear();
        // Queued work is run before the observer below is added, so it cannot put notifications
        // into `posted`.
        time.runUntilIdle();
        folder = platform::testing::makeScratchFolder("rating");
        jpeg = folder / "IMG_0001.JPG";
        sidecar = folder / "IMG_0001.xmp";
        platform::testing::writeTinyJPEG(jpeg);
        observers.push_back(platform::NotificationCenter::defaultCenter().observeEvery(
            [this](const platform::Notification& n) {
                // Other kinds of notification are dropped, which lets tests demand an exact count
                // or an empty list.
                if (n.as<XMPRatingChanged>() || n.as<XMPLabelChanged>()) posted.push_back(n);
            }));
    }
    // These settings are static and would outlive the fixture: a read-only root or a transaction
    // factory set by one test would still apply in the next.
    void TearDown() override {
        XMPWriteGuard::resetForTesting();
        SidecarUndoHook::setMakeTransaction({});
        XMPSidecarManager::clearMemo();
    }

    // Runs the main loop's queued work before copying the list, so entries that arrive through it
    // are counted.
    std::vector<XMPOperation> logged() {
        time.runUntilIdle();
        return XMPOperationsLogger::shared().operations();
    }

    // The modify date a write gives: the test clock does not move.
    std::string now() const { return time.clock().now().iso8601(true); }

    // Declared first, so the test clock exists before the service is built and outlasts it on
    // destruction.
    platform::testing::TestTimeScope time;
    fs::path folder, jpeg, sidecar;
    XMPRatingService service;
    std::vector<platform::Notification> posted;
    // Declared after `posted`, hence destroyed before it: the observer's callback appends to that
    // vector.
    std::vector<platform::Subscription> observers;
};

// An image with neither a sidecar nor embedded XMP rates as 0, not as an error.
TEST_F(XMPRatingServiceTest, ReadsRatingsFromSidecarOrEmbeddedXMP) {
    EXPECT_EQ(service.rating(url(jpeg)), 0);

    const fs::path embedded = folder / "IMG_0002.JPG";
    platform::testing::writeTinyJPEG(embedded);
    // The spaces around the label are trimmed on reading.
    platform::testing::embedXMPPacket(embedded, packet(R"(xmp:Rating="4" xmp:Label=" Red ")"));
    EXPECT_EQ(service.rating(url(embedded)), 4);
    EXPECT_EQ(service.label(url(embedded)), "Red");

    // This image was answered with 0 above, so the batch read must notice the sidecar that has
    // appeared since. A stored -1 is read as it is, although setRating refuses to write it.
    writeFile(sidecar, packet(R"(xmp:Rating="-1")"));
    EXPECT_EQ(service.ratings({url(jpeg), url(embedded)}),
              (std::unordered_map<URL, std::int64_t>{{url(jpeg), -1}, {url(embedded), 4}}));
}

// The metadata date stays the model's: it is never written.
TEST_F(XMPRatingServiceTest, RatingChangeTouchesOnlyRatingAndModifyDate) {
    const std::string before = foreignSidecar();
    writeFile(sidecar, before);

    auto result = service.setRating(4, url(jpeg));
    ASSERT_TRUE(result) << result.error().description();

    // The expected file is built from the old text, so every other byte must match. The rating
    // keeps its apostrophes, and the added date gets a line of its own with the same indent.
    std::string expected = before;
    const std::string oldRating = "    xmp:Rating='2'>";
    expected.replace(expected.find(oldRating), oldRating.size(),
                     fmt::format("    xmp:Rating='4'\n    xmp:ModifyDate=\"{}\">", now()));
    EXPECT_EQ(readFile(sidecar), expected);
    EXPECT_EQ(service.rating(url(jpeg)), 4);

    ASSERT_EQ(posted.size(), 1u);
    const auto* rated = posted[0].as<XMPRatingChanged>();
    ASSERT_TRUE(rated);
    EXPECT_EQ(rated->imageURL, url(jpeg));
    EXPECT_EQ(rated->rating, 4);
    auto ops = logged();
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].operation, "SET_RATING");
    EXPECT_EQ(ops[0].fileName, "IMG_0001.JPG");
    EXPECT_EQ(ops[0].details, "Rating: 4 stars");
}

TEST_F(XMPRatingServiceTest, RatingsAndKeywordsWrittenAtOnceAreAllKept) {
    writeFile(sidecar, foreignSidecar());
    std::thread rater([&] {
        // Ratings cycle from 1 to 5 and the last one, for i = 39, is 39 % 5 + 1 = 5. No other
        // thread writes ratings, so 5 must be left however the writes interleave. A failing ASSERT
        // leaves just this lambda, not the test.
        for (int i = 0; i < 40; ++i) ASSERT_TRUE(service.setRating(i % 5 + 1, url(jpeg)));
    });
    std::thread tagger([&] {
        for (int i = 0; i < 40; ++i)
            ASSERT_TRUE(XMPWriter::addKeywords({fmt::format("k{}", i)}, url(jpeg)));
    });
    rater.join();
    tagger.join();

    auto parsed = XMPParser().parse(readFile(sidecar));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->basic->rating, 5);
    ASSERT_TRUE(parsed->dublinCore && parsed->dublinCore->subject);
    // The keywords k0 to k39 are distinct, so a write based on a stale copy of the file would show
    // as a count below 40.
    EXPECT_EQ(parsed->dublinCore->subject->size(), 40u);
    EXPECT_NE(readFile(sidecar).find("crs:Exposure=\"+0.35\""), std::string::npos);
}

TEST_F(XMPRatingServiceTest, NewSidecarGetsTheWholePacket) {
    ASSERT_TRUE(service.setRating(1, url(jpeg)));
    auto parsed = XMPParser().parse(readFile(sidecar));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->basic->rating, 1);
    EXPECT_EQ(parsed->basic->modifyDate, time.clock().now());
    // One star takes the singular; the 0 below takes the plural.
    EXPECT_EQ(logged().at(0).details, "Rating: 1 star");

    ASSERT_TRUE(service.setRating(0, url(jpeg)));  // 0 is written, not removed
    EXPECT_EQ(XMPParser().parse(readFile(sidecar))->basic->rating, 0);
    EXPECT_EQ(logged().at(1).details, "Rating: 0 stars");
}

// A first rating or label writes the image's own XMP as a whole packet: an
// image whose XMP has a camera-raw part, even one of defaults only, gets the
// six camera-raw properties the packet always carries with
// crs:HasSettings="True"; an image without XMP gets no camera-raw part.
TEST_F(XMPRatingServiceTest, ANewSidecarCarriesTheCameraRawPartOfTheImagesXMP) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> prepare;
        bool cameraRaw;
        // Compared just where `cameraRaw` is true. The second case takes its value from
        // default-built settings, so it follows a change of that default.
        std::optional<double> exposure;
    };
    const Case cases[] = {
        {"no xmp", [](const fs::path&) {}, false, std::nullopt},
        {"xmp without develop values",
         [](const fs::path& image) {
             platform::testing::embedXMPPacket(image, packet(R"(xmp:Label="Blue")"));
         },
         true, CameraRawSettings{}.exposure2012},
        {"develop settings",
         [](const fs::path& image) {
             platform::testing::embedXMPPacket(
                 image, packet(R"(crs:Exposure2012="0.5" crs:HasSettings="True")"));
         },
         true, 0.5},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path image = folder / fmt::format("NEW_{}.JPG", n);
        // The number advances here, after the image's name has used it, so both names share it:
        // NEW_0.JPG goes with NEW_0.xmp. A new pair for each case keeps an earlier sidecar out of
        // the next one.
        const fs::path fresh = folder / fmt::format("NEW_{}.xmp", n++);
        platform::testing::writeTinyJPEG(image);
        c.prepare(image);
        ASSERT_TRUE(service.setRating(3, url(image)));
        const std::string text = readFile(fresh);
        auto parsed = XMPParser().parse(text);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->basic->rating, 3);
        EXPECT_EQ(text.find("MetadataDate"), std::string::npos) << text;
        // Looks for the prefix with its colon, which a property such as crs:Version has and the
        // declaration xmlns:crs= has not.
        EXPECT_EQ(text.find("crs:") != std::string::npos, c.cameraRaw) << text;
        if (!c.cameraRaw) continue;
        for (const char* property :
             {R"(crs:Version="18.0")", R"(crs:ProcessVersion="15.4")",
              R"(crs:WhiteBalance="As Shot")", R"(crs:CameraProfile="Embedded")",
              R"(crs:ConvertToGrayscale="False")", R"(crs:HasSettings="True")"})
            EXPECT_NE(text.find(property), std::string::npos) << property << "\n" << text;
        ASSERT_TRUE(parsed->cameraRawSettings);
        EXPECT_TRUE(parsed->cameraRawSettings->hasSettings);
        EXPECT_EQ(parsed->cameraRawSettings->exposure2012, c.exposure);
    }
}

TEST_F(XMPRatingServiceTest, InvalidRatingsAndReadOnlySharesAreRefused) {
    // These are the nearest values outside the accepted range of 0 to 5.
    for (int rating : {6, -1}) {
        auto result = service.setRating(rating, url(jpeg));
        ASSERT_FALSE(result);
        ASSERT_NE(result.error().ratingError(), nullptr);
        EXPECT_EQ(result.error().ratingError()->kind, XMPRatingError::Kind::invalidRating);
    }
    // The rating is checked before anything is written, so no sidecar comes into being.
    EXPECT_FALSE(fs::exists(sidecar));

    writeFile(sidecar, packet(R"(xmp:Rating="2")"));
    // This read puts the image into the memo, which the check after the refused write relies on.
    EXPECT_EQ(service.rating(url(jpeg)), 2);
    XMPWriteGuard::registerReadOnlyRoot(folder.string());
    auto refused = service.setRating(5, url(jpeg));
    ASSERT_FALSE(refused);
    // The errors are nested: the service's error holds the writer's, which holds the guard's. Each
    // pointer is asserted before the next step goes through it.
    ASSERT_NE(refused.error().writerError(), nullptr);
    ASSERT_NE(refused.error().writerError()->guardError(), nullptr);
    // A refused write changes no file, so the memoised answer is kept.
    EXPECT_TRUE(XMPSidecarManager::isMemoised(url(jpeg)));
    EXPECT_FALSE(service.setLabel("Red", url(jpeg)));
    EXPECT_EQ(readFile(sidecar), packet(R"(xmp:Rating="2")"));
    EXPECT_TRUE(posted.empty());
    EXPECT_TRUE(logged().empty());
}

TEST_F(XMPRatingServiceTest, LabelChangesOnlyWhenTheTextDiffers) {
    const std::string before = foreignSidecar("\n    xmp:Label=\"Red\"");
    writeFile(sidecar, before);
    // The new text is trimmed before it is compared, so both forms equal the stored "Red" and not
    // even the modify date is touched.
    for (std::string_view same : {"Red", "  Red\n"}) EXPECT_TRUE(service.setLabel(same, url(jpeg)));
    EXPECT_EQ(readFile(sidecar), before);
    EXPECT_TRUE(posted.empty());

    ASSERT_TRUE(service.setLabel(" Violet ", url(jpeg)));
    EXPECT_EQ(service.label(url(jpeg)), "Violet");
    // The text is stored as given apart from the trimming; "Violet" is mapped to purple when the
    // colour is looked up.
    EXPECT_EQ(XMPColorLabel::fromLabelText(service.label(url(jpeg))), XMPColorLabel::purple);

    ASSERT_TRUE(service.setLabel(std::nullopt, url(jpeg)));
    const std::string text = readFile(sidecar);
    EXPECT_EQ(text.find("xmp:Label"), std::string::npos);
    EXPECT_NE(text.find("crs:HasCrop=\"True\""), std::string::npos);
    EXPECT_NE(text.find("crs:Exposure=\"+0.35\""), std::string::npos);
    EXPECT_EQ(service.label(url(jpeg)), std::nullopt);

    EXPECT_TRUE(service.setLabel("", url(jpeg)));  // no label to remove
    // Two changes were real, Violet and the removal. The repeated "Red" and the empty text posted
    // nothing.
    ASSERT_EQ(posted.size(), 2u);
    const auto* labelled = posted[1].as<XMPLabelChanged>();
    ASSERT_TRUE(labelled);
    EXPECT_EQ(labelled->label, std::nullopt);
    auto ops = logged();
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[0].details, "Label: Violet");
    EXPECT_EQ(ops[1].details, "Label: none");
}

TEST_F(XMPRatingServiceTest, EmbeddedLabelWithoutSidecarCannotBeRemoved) {
    platform::testing::embedXMPPacket(jpeg, packet(R"(xmp:Label="Blue")"));
    // Success here does not imply a write: with no sidecar to edit, none is created just to drop a
    // label.
    EXPECT_TRUE(service.setLabel(std::nullopt, url(jpeg)));
    EXPECT_FALSE(fs::exists(sidecar));
    EXPECT_TRUE(posted.empty());
}

TEST_F(XMPRatingServiceTest, UnreadableSidecarIsLeftAlone) {
    // The byte 0xff cannot occur in UTF-8. The rating beside it looks readable, yet the whole file
    // is refused rather than rewritten from a partial reading.
    const std::string bytes = "<x:xmpmeta \xff xmp:Rating=\"2\"/>";
    writeFile(sidecar, bytes);
    auto result = service.setRating(3, url(jpeg));
    ASSERT_FALSE(result);
    ASSERT_NE(result.error().writerError(), nullptr);
    ASSERT_NE(result.error().writerError()->writeError(), nullptr);
    EXPECT_EQ(result.error().writerError()->writeError()->kind,
              XMPWriteError::Kind::sidecarNotReadable);
    // Compares raw bytes, so a repaired or re-encoded character would be noticed.
    EXPECT_EQ(platform::FileSystem::readFile(sidecar).value(),
              platform::Data(bytes.begin(), bytes.end()));
    EXPECT_TRUE(posted.empty());
    EXPECT_TRUE(logged().empty());
}

TEST_F(XMPRatingServiceTest, ChangesInsideAGestureAreSnapshotted) {
    // Records the calls in place of saving anything, so the test can count them.
    struct Recording : SidecarUndoTransaction {
        std::vector<URL> snapshots;
        int commits = 0;
        void snapshotSidecar(const URL& u) override { snapshots.push_back(u); }
        void commit() override { ++commits; }
    };
    auto transaction = std::make_shared<Recording>();
    // The factory refers to a local by reference and may run only during this test body; TearDown
    // replaces it afterwards.
    SidecarUndoHook::setMakeTransaction([&](const std::string&) { return transaction; });
    auto result = SidecarUndoHook::perform("Set Rating", [&] {
        auto rated = service.setRating(3, url(jpeg));
        // The label is tried only once the rating has succeeded; otherwise the rating's error
        // becomes the result of the gesture.
        return rated ? service.setLabel("Red", url(jpeg)) : rated;
    });
    ASSERT_TRUE(result);
    // Each write takes its own snapshot, named by the image's URL and not the sidecar's, so one
    // image appears twice. The gesture as a whole is committed once.
    EXPECT_EQ(transaction->snapshots, (std::vector<URL>{url(jpeg), url(jpeg)}));
    EXPECT_EQ(transaction->commits, 1);
    EXPECT_EQ(service.rating(url(jpeg)), 3);
    EXPECT_EQ(service.label(url(jpeg)), "Red");
}

}  // namespace
}  // namespace quillmarsh
