/*
 * Drives copy and paste of develop settings through real sidecars in a scratch folder and checks
 * the results on disk. The usual path is to write a sidecar, copy settings from one image, apply
 * the payload to a list of targets, run the main loop until idle and read the sidecars back. A
 * recorder stands in for the undo system, so snapshots, commits and action names can be checked
 * beside the operations log. The clipboard, sidecar memo, log, write guard, lens catalogue and
 * undo hook are process-wide state, which the fixture resets around each test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/xmp/SidecarUndoHook.hpp"
#include "app/xmp/XMPOperationsLogger.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "app/xmp/XMPWriteGuard.hpp"
#include "app/xmp/tests/SidecarFixtures.hpp"
#include "camera-raw/MGLensCatalog.hpp"
#include "camera-raw/RawDevelopClipboard.hpp"
#include "camera-raw/RawEditorOpenFiles.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace cameraraw {
namespace {

namespace fs = std::filesystem;
using Payload = RawDevelopClipboard::Payload;
using platform::URL;
using quillmarsh::CameraRawSettings;

// Records what a browser-undo transaction would be asked to do.
struct Recorder {
    // Both overrides lock the owner's mutex, so calls may arrive from a thread other than the
    // test's. The owner is held by reference and must outlive the transaction.
    struct Transaction : quillmarsh::SidecarUndoTransaction {
        Transaction(Recorder& owner, std::string name) : owner(owner), name(std::move(name)) {}
        void snapshotSidecar(const URL& imageURL) override {
            std::lock_guard lock(owner.mutex);
            snapshots.push_back(imageURL);
        }
        void commit() override {
            std::lock_guard lock(owner.mutex);
            ++commits;
        }
        Recorder& owner;
        std::string name;
        std::vector<URL> snapshots;
        int commits = 0;
    };

    // The factory captures this recorder, so it must be taken out of the hook before the recorder
    // is destroyed; TearDown does that by setting an empty one.
    void install() {
        quillmarsh::SidecarUndoHook::setMakeTransaction([this](const std::string& name) {
            std::lock_guard lock(mutex);
            made.push_back(std::make_shared<Transaction>(*this, name));
            return made.back();
        });
    }

    // Guards the list of made transactions and also the snapshots and commits inside each of them.
    // It is not recursive: the factory holds it while constructing a Transaction, so that
    // constructor must not lock it.
    std::mutex mutex;
    std::vector<std::shared_ptr<Transaction>> made;
};

class RawDevelopClipboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = platform::testing::makeScratchFolder("clipboard");
        RawDevelopClipboard::clear();
        quillmarsh::XMPSidecarManager::clearMemo();
        quillmarsh::XMPOperationsLogger::shared().clear();
        // Work still queued runs before the recorder goes in, so it cannot add transactions to
        // this test's counts.
        time.runUntilIdle();
        recorder.install();
    }
    void TearDown() override {
        quillmarsh::SidecarUndoHook::setMakeTransaction({});
        quillmarsh::XMPWriteGuard::resetForTesting();
        MGLensCatalog::resetForTesting();
        RawEditorOpenFiles::resetForTesting();
        RawDevelopClipboard::clear();
    }

    URL image(const std::string& name) { return URL::fileURL((folder / name).string()); }
    // Takes the name without an extension: the sidecar for source.jpg is source.xmp. The images
    // themselves are not created here, only their sidecars.
    void writeSidecar(const std::string& stem, std::string_view attributes) {
        quillmarsh::testing::writeFile(folder / (stem + ".xmp"),
                                       quillmarsh::testing::packet(attributes));
    }
    // Drops the memo for this image first, so the values come from the sidecar on disk and not
    // from something remembered while it was being written.
    quillmarsh::XMPMetadata read(const URL& imageURL) {
        quillmarsh::XMPSidecarManager::forgetMemo(imageURL);
        quillmarsh::XMPSidecarManager manager;
        auto metadata = manager.metadata(imageURL);
        EXPECT_TRUE(metadata && metadata->cameraRawSettings) << imageURL.path();
        return metadata.value_or(quillmarsh::XMPMetadata{});
    }

    // Declared first, so it is built before the folder and the recorder and destroyed after them.
    platform::testing::TestTimeScope time;
    fs::path folder;
    Recorder recorder;
};

TEST_F(RawDevelopClipboardTest, CopyThenPasteWritesDevelopFieldsAndKeepsTheRest) {
    // Three values are here for what happens to them on the way: the radius 1.25 comes out as 1.3,
    // the LUT path yields the name "Teal Orange" without folder or extension, and Clarity2012 must
    // not reach the targets.
    writeSidecar("source",
                 R"(crs:HasSettings="True" crs:Exposure2012="1.5" crs:Temperature="20"
                    crs:Sharpness="40" crs:SharpenRadius="1.25" crs:MGLook="bw"
                    crs:MGLUTPath="/luts/Teal Orange.cube" crs:HasCrop="True"
                    crs:CropLeft="0.1" crs:CropTop="0" crs:CropRight="0.9" crs:CropBottom="1"
                    crs:Clarity2012="15")");
    // Vibrance is set here but absent in the source, so the paste has to remove it; Rating and
    // Clarity2012 have to survive.
    writeSidecar("edited", R"(xmp:Rating="4" crs:HasSettings="True" crs:Exposure2012="-1"
                              crs:Clarity2012="30" crs:Vibrance="12")");
    // The folder really exists, so a missing locked.xmp later on points to the write guard and not
    // to a missing directory.
    fs::create_directory(folder / "share");
    quillmarsh::XMPWriteGuard::registerReadOnlyRoot((folder / "share").string());

    EXPECT_FALSE(RawDevelopClipboard::payload());
    RawDevelopClipboard::copySettings(image("source.jpg"));
    const auto copied = RawDevelopClipboard::payload();
    ASSERT_TRUE(copied);

    const std::vector<URL> targets{image("edited.jpg"), image("fresh.jpg"),
                                   image("share/locked.jpg")};
    std::vector<URL> refreshed;
    RawEditorOpenFiles::setRefreshHandler(
        [&](const URL& url, const std::string&) { refreshed.push_back(url); });
    RawDevelopClipboard::applyAsUndoTransaction(*copied, targets, "PASTE_DEVELOP", "");
    // Outside a current transaction the writes are only complete once the loop has run, so nothing
    // on disk is checked before this.
    time.runUntilIdle();
    EXPECT_EQ(refreshed, (std::vector<URL>{targets[0], targets[1]}));  // the written ones

    for (const URL& target : {targets[0], targets[1]}) {
        SCOPED_TRACE(target.path());
        const quillmarsh::XMPMetadata metadata = read(target);
        const CameraRawSettings& s = *metadata.cameraRawSettings;
        EXPECT_EQ(s.exposure2012, 1.5);
        EXPECT_EQ(s.temperature, 20);
        // A develop field absent from the payload is erased in the target: a paste replaces the
        // develop fields as a whole and does not just overlay the ones that are set.
        EXPECT_FALSE(s.vibrance);
        EXPECT_EQ(s.sharpness, 40);
        EXPECT_EQ(s.sharpenRadius, 1.3);
        EXPECT_EQ(s.mgLook, "bw");
        EXPECT_EQ(s.lutName, "Teal Orange");
        EXPECT_TRUE(s.hasCrop);
        EXPECT_NEAR(s.cropLeft.value_or(0), 0.1, 1e-6);
    }
    const quillmarsh::XMPMetadata edited = read(targets[0]);
    EXPECT_EQ(edited.basic->rating, 4);
    EXPECT_EQ(edited.cameraRawSettings->clarity2012, 30.0);  // not a develop field of the paste
    EXPECT_FALSE(fs::exists(folder / "share/locked.xmp"));

    ASSERT_EQ(recorder.made.size(), 1u);
    EXPECT_EQ(recorder.made[0]->name, "Paste RAW Settings");
    // Every target is offered for a snapshot, the read-only one included, although only two are
    // written afterwards.
    EXPECT_EQ(recorder.made[0]->snapshots, targets);
    EXPECT_EQ(recorder.made[0]->commits, 1);
    const auto logged = quillmarsh::XMPOperationsLogger::shared().operations();
    // One entry for each written sidecar, while the text counts the whole selection: two entries,
    // each made for a selection of 3. The count stands in because the details argument was empty.
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].operation, "PASTE_DEVELOP");
    EXPECT_EQ(logged[0].details, "selection of 3");
}

TEST_F(RawDevelopClipboardTest, NeutralPayloadFromAnImageWithoutSidecarClearsDevelop) {
    writeSidecar("edited", R"(xmp:Rating="2" crs:HasSettings="True" crs:Exposure2012="0.7"
                              crs:Sharpness="30" crs:SharpenRadius="2" crs:SharpenDetail="40")");
    // Copying from an image without a sidecar still fills the clipboard, with a neutral payload,
    // which is why the next statement can dereference it.
    RawDevelopClipboard::copySettings(image("none.jpg"));
    RawDevelopClipboard::applyAsUndoTransaction(*RawDevelopClipboard::payload(),
                                                {image("edited.jpg")}, "APPLY_DEVELOP", "");
    time.runUntilIdle();

    const quillmarsh::XMPMetadata metadata = read(image("edited.jpg"));
    const CameraRawSettings& s = *metadata.cameraRawSettings;
    // Searches the raw text, so the old exposure may not linger under any attribute. The next
    // check then accepts either an absent exposure or a stored zero.
    EXPECT_EQ(quillmarsh::testing::readFile(folder / "edited.xmp").find("0.7"), std::string::npos);
    EXPECT_EQ(s.exposure2012.value_or(0), 0.0);
    EXPECT_EQ(s.sharpness, 0);  // cleared explicitly, not left in place
    // Neutral does not mean zero for every field: the radius goes from 2 to 1.0 and the detail
    // from 40 to 25.
    EXPECT_EQ(s.sharpenRadius, 1.0);
    EXPECT_EQ(s.sharpenDetail, 25);
    EXPECT_EQ(metadata.basic->rating, 2);
    ASSERT_EQ(recorder.made.size(), 1u);
    EXPECT_EQ(recorder.made[0]->name, "Apply Develop Settings");
}

TEST_F(RawDevelopClipboardTest, EmptyListDoesNothing) {
    // With no targets the call ends without making a transaction, so no empty undo step appears,
    // and without logging.
    RawDevelopClipboard::applyAsUndoTransaction(Payload{}, {}, "PASTE_DEVELOP", "");
    time.runUntilIdle();
    EXPECT_TRUE(recorder.made.empty());
    EXPECT_TRUE(quillmarsh::XMPOperationsLogger::shared().operations().empty());
}

TEST_F(RawDevelopClipboardTest, InsideACurrentTransactionWritesAtOnceAndCommitsNothing) {
    // Built directly and not through the hook's factory, so it is missing from recorder.made. That
    // list staying empty shows that the call joined this transaction and did not ask for one of
    // its own.
    auto outer = std::make_shared<Recorder::Transaction>(recorder, "outer");
    quillmarsh::SidecarUndoHook::withTransaction(outer, [&] {
        RawDevelopClipboard::applyAsUndoTransaction(Payload{}, {image("a.jpg")}, "APPLY_PRESET",
                                                    "Warm");
    });
    // Checked before the loop runs: inside a current transaction the sidecar is written during the
    // call itself.
    EXPECT_TRUE(fs::exists(folder / "a.xmp"));
    EXPECT_EQ(outer->snapshots, std::vector<URL>{image("a.jpg")});
    // Committing is left to whoever opened the outer transaction; the nested call only adds its
    // snapshot.
    EXPECT_EQ(outer->commits, 0);
    EXPECT_TRUE(recorder.made.empty());
    time.runUntilIdle();
    const auto logged = quillmarsh::XMPOperationsLogger::shared().operations();
    ASSERT_EQ(logged.size(), 1u);
    // Details passed by the caller are logged as they are, in place of the selection count.
    EXPECT_EQ(logged[0].details, "Warm");
}

TEST_F(RawDevelopClipboardTest, UndoActionNameFollowsTheOperation) {
    EXPECT_EQ(RawDevelopClipboard::undoActionName("PASTE_DEVELOP"), "Paste RAW Settings");
    EXPECT_EQ(RawDevelopClipboard::undoActionName("APPLY_PRESET"), "Apply Preset");
    EXPECT_EQ(RawDevelopClipboard::undoActionName("APPLY_DEVELOP"), "Apply Develop Settings");
    // An operation without a name of its own, here the empty string, falls back to the same text
    // as APPLY_DEVELOP.
    EXPECT_EQ(RawDevelopClipboard::undoActionName(""), "Apply Develop Settings");
}

TEST_F(RawDevelopClipboardTest, MergeRulesForLensAndBypassMask) {
    MGLensCatalog::setDefaultProfileLookupForTesting([](std::string_view path) {
        return path.ends_with("known.nef") ? std::optional<std::string>("Lens A") : std::nullopt;
    });
    CameraRawSettings base;
    base.lensProfileName = "Manual";
    // Two bits are set, 0x10 and 0x02, so that the mask cases below can tell keeping, clearing,
    // replacing and combining apart.
    base.sectionsBypassed = 0x12;

    Payload lensOff = Payload::fromSettings(std::nullopt);
    lensOff.lensProfileEnable = false;
    const auto known = RawDevelopClipboard::mergedSettings(base, lensOff, image("known.nef"));
    // The catalogue knows this lens and would switch the profile on if the field were absent, so
    // "off" has to be stored as an explicit false. The manual name goes with it.
    EXPECT_EQ(known.lensProfileEnable, false);
    EXPECT_FALSE(known.lensProfileName);
    const auto unknown = RawDevelopClipboard::mergedSettings(base, lensOff, image("other.nef"));
    // Without a catalogue entry an absent switch already means off, so the payload's false is not
    // stored and the name in the base settings stays.
    EXPECT_FALSE(unknown.lensProfileEnable);
    EXPECT_EQ(unknown.lensProfileName, "Manual");

    // A payload without a mask keeps the base's 0x12, a mask of 0 removes the field, and any other
    // mask replaces it: 0x04 gives 0x04, not the combined 0x16.
    struct MaskCase {
        std::optional<std::int64_t> payloadMask;
        std::optional<std::int64_t> expected;
    };
    for (const MaskCase& c :
         {MaskCase{std::nullopt, 0x12}, MaskCase{0, std::nullopt}, MaskCase{0x04, 0x04}}) {
        Payload payload;
        payload.sectionsBypassed = c.payloadMask;
        EXPECT_EQ(RawDevelopClipboard::mergedSettings(base, payload, std::nullopt).sectionsBypassed,
                  c.expected);
    }
}

}  // namespace
}  // namespace cameraraw
