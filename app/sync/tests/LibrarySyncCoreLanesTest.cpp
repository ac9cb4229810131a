/*
 * Runs the sync core against a simulated world and checks what it sends, parks, logs and stores. A
 * test puts rows and files in its own CoreWorld, calls the core through onCore or through the
 * engine's callbacks, and moves the clock with advance. It then reads a snapshot of the lanes, the
 * staging table, the engine's counters or the store. Work passes between the core's, the
 * renderer's and the store's queues, so the empty onCore and sync blocks have to come before the
 * checks that depend on them. Log lines are matched word for word, so rewording a message in the
 * core fails a test here.
 */
#include <chrono>
#include <fstream>

#include "app/sync/tests/SyncCoreWorld.hpp"
#include "library-kit/BTAssetID.hpp"
#include "platform/tests/ImageFixtures.hpp"

namespace quillmarsh {
namespace {

using namespace synccoretest;
using platform::cloud::CloudError;
using platform::cloud::CloudErrorCode;
using LanesRow = BTSyncStoreLite::AssetRow;

// The engine's answer to the photo's record: saved, or refused for good.
void answerSave(CoreWorld& w, const UUID& id, bool saved) {
    // The refusal uses quotaExceeded because that error is not one the core retries:
    // OnlyTransientFailuresParkForThirtySeconds expects a proxy refused with it to stay unparked.
    // A transient code would park the photo and bring a second attempt into the test.
    if (saved)
        w.engine->callbacks.assetSaved(id, "tag-1");
    else
        w.engine->callbacks.assetSaveFailed(id, CloudError::make(CloudErrorCode::quotaExceeded));
    // The callback is called from outside the core, so this empty block gives the core its turn.
    // Without it a caller could check the staging folder before the answer was handled.
    w.onCore([] {});
}

// Sets a file's date to a fraction of a second, which the user lane's settling test needs: its two
// sidecars differ by only 0.2 s.
void lanesSetModified(const fs::path& file, platform::Date date) {
    using namespace std::chrono;
    // The date arrives as Unix seconds in a double. Casting straight to nanoseconds keeps the
    // fraction, where a cast to whole seconds would make ages of 0.4 s and 0.2 s the same or a
    // full second apart.
    const auto sys = sys_time<nanoseconds>(
        duration_cast<nanoseconds>(duration<double>(date.unixTime())));
    // The file clock may count from another epoch than the system clock, so the time point is
    // converted and not just relabelled.
    fs::last_write_time(file, file_clock::from_sys(sys));
}

// The stream is a temporary that closes at the end of the statement, so the bytes are in the file
// before the next line runs. An existing file is replaced, and its folder must already be there.
void lanesWrite(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

// Counts how often a part occurs, so a test can tell a line written once from one written twice,
// which a plain find cannot.
std::size_t lanesCount(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    // The search resumes one character after the last hit, so overlapping hits count too: "aa"
    // occurs twice in "aaa".
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A photo row in its own folder row named `folderName`.
LanesRow lanesRowInFolder(CoreWorld& w, const std::string& folderName, const std::string& name,
                          int mask, const UUID& folderID) {
    const auto folder = w.photos / folderName;
    fs::create_directories(folder);
    // This is an upsert because the same folderID may come in many calls: the summary line test
    // puts four photos in each of five folders and must end with five folder rows, not twenty.
    EXPECT_TRUE(w.store.perform([&](SyncStore::Lite& l) {
        return l.upsertFolder({folderID, folder.string(), folderName, folderName, ""});
    }));
    LanesRow row;
    row.assetID = UUID::random();
    row.folderID = folderID;
    row.rootPath = folder.string();
    row.relativePath = name;
    // The shared counter gives every row its own date, later than the one before. The date is made
    // up: the file written below carries the present time, so the row and the disk disagree about
    // it.
    row.fileModifiedAt = platform::Date::fromUnixTime(1'700'000'000.0 + w.nextDate++);
    row.pendingMask = mask;
    EXPECT_TRUE(w.store.upsertAsset(row));
    lanesWrite(folder / name, "image");
    return row;
}

// Fills the staging table with records that belong to no row. The pump's status line shows a table
// of 48, so 43 of these leave the structure lane a window of 5.
void lanesStageDummies(CoreWorld& w, int count) {
    for (int i = 0; i < count; ++i) {
        librarykit::BTAssetRecord staged;
        staged.id = UUID::random();
        w.core->staging().stageAsset(staged);
    }
}

// MARK: Structure lane

TEST(LibrarySyncCoreStructureLane, OnlyNeverConfirmedPhotosOwingTheirRecordAreAnnounced) {
    // Sets up six photos of which only `fresh` may be announced; the other five each break one
    // condition. Two are turned away by the refill and three later, by the dispatch.
    CoreWorld w;
    auto confirmed = w.addRow("confirmed.jpg", CorePending::record);
    // A change tag means the server has confirmed the record once. The photo still owes its
    // record, so the tag alone has to keep it out of the structure lane.
    confirmed.recordChangeTag = "tag-1";
    ASSERT_TRUE(w.store.upsertAsset(confirmed));
    const auto thumbsOnly = w.addRow("thumbs.jpg", CorePending::thumbnails);
    const auto staged = w.addRow("staged.jpg", CorePending::record);
    const auto rendering =
        w.addRow("rendering.jpg", CorePending::record | CorePending::thumbnails);
    // The row stays in the store while the file is deleted, so the refill, which goes by the row,
    // still queues it. The dispatch has to notice that the file is gone.
    const auto gone = w.addRow("gone.jpg", CorePending::record);
    fs::remove(w.photos / "gone.jpg");
    const auto fresh = w.addRow("fresh.jpg", CorePending::record | CorePending::thumbnails);
    // The name "earlier" marks this record. If the structure lane staged the photo again, the name
    // would change and the check at the end would catch it.
    librarykit::BTAssetRecord already;
    already.id = staged.assetID;
    already.fileName = "earlier";
    w.core->staging().stageAsset(already);
    w.onCore([&] {
        // Its preparation starts from the bulk outbox and is held there.
        w.core->enqueue(rendering.assetID);
        w.core->dispatchOutboxes();
        // The render has to be under way before the refill, otherwise this photo would count as a
        // second fresh one.
        ASSERT_TRUE(w.core->lanes().rendering.contains(rendering.assetID));
        w.core->refillFromStore();
        // Six rows less two makes four: `confirmed` has a tag and `thumbsOnly` owes no record.
        // `staged`, `rendering`, `gone` and `fresh` are queued, and the next dispatch drops the
        // first three.
        EXPECT_EQ(w.core->lanes().structureOutbox.size(), 4u);
        w.core->dispatchOutboxes();
    });
    const auto lanes = w.lanes();
    EXPECT_TRUE(lanes.structureInFlight.contains(fresh.assetID));
    for (const auto& r : {confirmed, thumbsOnly, staged, rendering, gone})
        EXPECT_FALSE(lanes.structureInFlight.contains(r.assetID)) << r.relativePath;
    EXPECT_EQ(w.core->staging().asset(staged.assetID)->fileName, "earlier");
    // No record may be left for the deleted file, neither in flight nor waiting on the table.
    EXPECT_FALSE(w.core->staging().asset(gone.assetID));
}

// Follows 20 photos through passes of five. The first pass writes a line, the second is silent,
// and the third writes one line that covers both.
TEST(LibrarySyncCoreStructureLane, TheSummaryLineWaitsTenSecondsWhileTheLaneHasWork) {
    CoreWorld w;
    std::vector<UUID> folders;
    for (int i = 0; i < 5; ++i) folders.push_back(UUID::random());
    // Round robin, so every pass of five touches all five folders.
    for (int i = 0; i < 20; ++i)
        lanesRowInFolder(w, "F" + std::to_string(i % 5), "p" + std::to_string(i) + ".jpg",
                         CorePending::record, folders[i % 5]);
    lanesStageDummies(w, 43);  // a window of 5 per pass
    // Parked, so the refill only announces them; the bulk outbox stays empty.
    w.onCore([&] {
        // The limit of 100 is well above the 20 rows, so all of them are parked, for a million
        // seconds, far longer than the test's clock runs.
        const auto rows = w.store.pendingAssets(100);
        for (const auto& row : *rows) w.core->park(row.assetID, "x", 1e6);
    });
    const auto pass = [&] {
        // One pass dispatches and then clears the sent records off the table. Without that step
        // the five new records would bring it from 43 to 48, and the next pass would have no room.
        return w.logged([&] {
            w.onCore([&] {
                w.core->dispatchOutboxes();
                // The engine takes what the lane staged.
                for (const auto& id : w.core->lanes().structureInFlight)
                    w.core->staging().removeAsset(id);
            });
        });
    };
    w.onCore([&] { w.core->refillFromStore(); });
    // All 20 wait in the structure outbox although they are parked: parking holds back the bulk
    // upload, not the announcement.
    ASSERT_EQ(w.lanes().structureOutbox.size(), 20u);

    // The first pass takes five of the 20, one from each folder, and leaves 15. No line has been
    // written yet, so this one comes at once.
    const auto first = pass();
    EXPECT_EQ(lanesCount(first, "☁️ Sync ⇧ struttura: 5 foto annunciate senza anteprima in 5 "
                                "cartelle ("),
              1u)
        << first;
    EXPECT_NE(first.find(" …), 15 ancora da annunciare — anteprime dopo, col backfill"),
              std::string::npos);
    // Five folders were touched but only three are named; the ellipsis stands for the other two.
    EXPECT_EQ(lanesCount(first, "«F"), 3u);

    // At 3 s the second pass sends five more without a word and leaves 10. The next step goes on
    // to 11 s, past both the ten-second wait and the pump's own pass, so the line that follows
    // reports 5 + 5 = 10 announced and 5 left.
    w.advance(3);
    EXPECT_EQ(pass().find("struttura:"), std::string::npos);
    // The pump's pass at 10 s sends the next five and writes the line.
    const auto third = w.logged([&] { w.advance(8); });
    EXPECT_NE(third.find("☁️ Sync ⇧ struttura: 10 foto annunciate senza anteprima in 5 cartelle"),
              std::string::npos)
        << third;
    EXPECT_NE(third.find("5 ancora da annunciare"), std::string::npos);
}

// MARK: Record assembly

TEST(LibrarySyncCoreRecordAssembly, TheSidecarTravelsInlineUpToTheLimitElseAsAFile) {
    // `inline_` carries an underscore because inline is a keyword. A null `line` means that no
    // message is checked for that case.
    struct Case {
        const char* name;
        std::size_t size;
        bool copyFails = false;
        bool inline_ = false;
        bool asFile = false;
        const char* line = nullptr;
    };
    // The limit is inclusive: 512,000 bytes travel inline and 512,001 do not. In the last case the
    // sidecar goes neither way, and the log has to say that the rest of the record is sent without
    // it.
    const Case cases[] = {
        {.name = "at the limit", .size = 512'000, .inline_ = true},
        {.name = "one byte over", .size = 512'001, .asFile = true,
         .line = "☁️ Sync: sidecar di IMG.JPG oltre il limite inline (512001 byte) — va in xmpAsset"},
        {.name = "over, no staging copy", .size = 512'001, .copyFails = true,
         .line = "☁️ Sync: sidecar di IMG.JPG oltre il limite inline (512001 byte) e non copiabile "
                 "in staging — mando il resto"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoreWorld w;
        // Makes the copy into staging fail, which matters only above the limit, since an inline
        // sidecar needs no copy.
        w.stageCopyFails = c.copyFails;
        const auto row = w.addRow("IMG.JPG", CorePending::record | CorePending::sidecar);
        std::string packet =
            "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
            "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
            "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"4\" xmp:Label=\"Red\"/>"
            "</rdf:RDF></x:xmpmeta>";
        // Trailing spaces bring the packet to the exact size without changing its properties. The
        // subtraction is unsigned, so a case's size must not be smaller than the packet itself or
        // it would wrap to a huge number.
        packet += std::string(c.size - packet.size(), ' ');
        lanesWrite(w.photos / "IMG.xmp", packet);
        std::optional<librarykit::BTAssetRecord> record;
        const auto log = w.logged([&] { w.onCore([&] { record = w.core->makeAssetRecord(row); }); });
        ASSERT_TRUE(record);
        // Rating and label are expected in all three cases, the one without a copy included: they
        // are read from the sidecar on disk and do not depend on how its text travels.
        EXPECT_EQ(record->rating, 4);
        EXPECT_EQ(record->label, "Red");
        // The two checks together tell three outcomes apart: text in the record, a file beside it,
        // or neither.
        EXPECT_EQ(record->xmpContent.empty(), !c.inline_);
        EXPECT_EQ(record->xmpAsset.has_value(), c.asFile);
        if (c.asFile) {
            EXPECT_EQ(fs::path(record->xmpAsset->fileURL()->path()).filename(), "xmp.xmp");
        }
        if (c.line) {
            EXPECT_NE(log.find(c.line), std::string::npos) << log;
        }
    }
}

// A rating the sidecar does not give is left out of the record, so the
// server's own stays.
TEST(LibrarySyncCoreRecordAssembly, OnlyARatingTheSidecarGivesIsWritten) {
    // `rating` is what the record carries and `stored` what the server holds afterwards. The
    // server starts from 3, a value no sidecar here gives, so a 3 at the end means the field was
    // not touched.
    struct Case {
        const char* name;
        const char* ratingAttribute;  // none: no sidecar
        std::optional<std::int64_t> rating;
        std::int64_t stored;  // on the server's record after the write
    };
    // The first three cases are ways of giving no rating: no file, no attribute, and text that is
    // no number. The fourth keeps 0 apart from them: it is a real rating and has to replace the 3.
    const Case cases[] = {
        {"no sidecar", nullptr, std::nullopt, 3},
        {"no rating", "", std::nullopt, 3},
        {"not a number", " xmp:Rating=\"x\"", std::nullopt, 3},
        {"rated 0", " xmp:Rating=\"0\"", 0, 0},
        {"rated 2", " xmp:Rating=\"2\"", 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoreWorld w;
        const auto row = w.addRow("IMG.JPG", CorePending::record);
        // A null attribute and an empty one differ: null writes no sidecar at all, while "" writes
        // a valid one without a rating.
        if (c.ratingAttribute) {
            lanesWrite(w.photos / "IMG.xmp",
                       std::string("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                                   "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                                   "<rdf:Description xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"") +
                           c.ratingAttribute + "/></rdf:RDF></x:xmpmeta>");
        }
        std::optional<librarykit::BTAssetRecord> record;
        w.onCore([&] { record = w.core->makeAssetRecord(row); });
        ASSERT_TRUE(record);
        EXPECT_EQ(record->rating, c.rating);
        // The 3 is set after newRecord and before write, so it plays the part of what the server
        // already holds. A write that put a default in place of a missing rating would turn it
        // into 0.
        auto server = record->newRecord(platform::cloud::RecordZoneID{"BTLibrary"});
        server.set("rating", std::int64_t{3});
        record->write(server);
        // Asserted before the value is read, because a write that cleared the field would leave
        // nothing to dereference.
        ASSERT_TRUE(server.get<std::int64_t>("rating"));
        EXPECT_EQ(*server.get<std::int64_t>("rating"), c.stored);
    }
}

// Checks that the size is the one a viewer sees after rotation, and that a capture time is moved
// to UTC with the zone the file gives.
TEST(LibrarySyncCoreRecordAssembly, TheHeaderGivesTheTurnedSizeAndTheOriginalTimeInItsZone) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> exif;
        std::optional<platform::Date> captureDate;
    };
    const auto utc = [](const char* text) { return platform::Date::parseISO8601(text); };
    // 10:00 at +09:00 is 01:00 UTC, and 10:00 at -05:30 is 15:30 UTC. The second case has no
    // original time, so the general one stands in for it and still takes the original's offset. A
    // digitized time is no substitute: that record gets no capture date.
    const Case cases[] = {
        {"original time in its own zone",
         {{"Exif.Photo.DateTimeOriginal", "2023:05:01 10:00:00"},
          {"Exif.Photo.OffsetTimeOriginal", "+09:00"}},
         utc("2023-05-01T01:00:00Z")},
        {"the file's time and the original's zone",
         {{"Exif.Image.DateTime", "2023:05:01 10:00:00"},
          {"Exif.Photo.OffsetTimeOriginal", "-05:30"}},
         utc("2023-05-01T15:30:00Z")},
        {"a digitized time alone",
         {{"Exif.Photo.DateTimeDigitized", "2023:05:01 10:00:00"}},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoreWorld w;
        const auto row = w.addRow("IMG.jpg", CorePending::record);
        const auto file = w.photos / "IMG.jpg";
        // The picture is wider than tall on purpose. A square one would give the same numbers
        // turned or not.
        platform::testing::TestImage wide;
        wide.width = 40;
        wide.height = 20;
        platform::testing::writeTestImage(file, wide);
        platform::testing::editExif(file, [&](Exiv2::ExifData& exif) {
            // Orientation 6 means a quarter turn, so 40 by 20 is shown as 20 by 40, the size
            // expected below. The value is a 16-bit one because Exif stores orientation as a
            // short.
            exif["Exif.Image.Orientation"] = uint16_t(6);
            for (const auto& [key, value] : c.exif) exif[key] = value;
        });
        std::optional<librarykit::BTAssetRecord> record;
        w.onCore([&] { record = w.core->makeAssetRecord(row); });
        ASSERT_TRUE(record);
        EXPECT_EQ(record->pixelWidth, 20);
        EXPECT_EQ(record->pixelHeight, 40);
        EXPECT_EQ(record->captureDate, c.captureDate);
    }
}

// Takes one row for each state of the file, mask or proxy, and checks which instructions the
// record gets: what to send, what to clear and what to leave alone.
TEST(LibrarySyncCoreRecordAssembly, FileMaskAndPreviewsDecideTheRecordsInstructions) {
    CoreWorld w;
    // Gone from an internal disk: no record at all.
    const auto gone = w.addRow("gone.jpg", CorePending::record);
    fs::remove(w.photos / "gone.jpg");
    // Gone while its external disk is unplugged: a record from the row alone.
    const auto away = w.addRow("away.jpg", CorePending::record);
    fs::remove(w.photos / "away.jpg");
    // Listing the path as offline is the only difference from `gone` above. It turns a missing
    // file from a reason to send nothing into a state to wait out.
    w.offline.insert((w.photos / "away.jpg").string());
    // A mask owed: sent when it exists, cleared when it vanished.
    const auto masked = w.addRow("masked.jpg", CorePending::record | CorePending::mask);
    // The mask is found by name beside the photo, masked.jpg with masked.mask.png. `unmasked` owes
    // the same bit but has no such file.
    lanesWrite(w.photos / "masked.mask.png", "png");
    const auto unmasked = w.addRow("unmasked.jpg", CorePending::record | CorePending::mask);
    auto proxied = w.addRow("proxied.jpg", CorePending::record);
    // Equal dates mean that the proxy was uploaded for this very version of the file.
    proxied.proxyUploadedForMtime = proxied.fileModifiedAt;

    w.onCore([&] {
        auto& core = *w.core;
        EXPECT_FALSE(core.makeAssetRecord(gone));
        const auto awayRecord = core.makeAssetRecord(away);
        ASSERT_TRUE(awayRecord);
        // The size cannot be read while the disk is away, so the 0 comes with a flag that marks it
        // as unknown and not as a measured size.
        EXPECT_TRUE(awayRecord->pixelSizeIsUnknown);
        EXPECT_EQ(awayRecord->pixelWidth, 0);
        EXPECT_TRUE(awayRecord->xmpContent.empty());  // no sidecar: nothing inline

        const auto maskRecord = core.makeAssetRecord(masked);
        ASSERT_TRUE(maskRecord);
        EXPECT_TRUE(maskRecord->maskAsset);
        EXPECT_TRUE(maskRecord->maskModifiedAt);
        // Sending and clearing a mask exclude each other: a record with a mask asset must not
        // carry the clearing flag, and the other way round.
        EXPECT_FALSE(maskRecord->clearsMask);
        const auto clearRecord = core.makeAssetRecord(unmasked);
        EXPECT_TRUE(clearRecord->clearsMask);
        EXPECT_FALSE(clearRecord->maskAsset);

        // Previews clear the missing tiers only on a photo that never sent any.
        EXPECT_FALSE(core.makeAssetRecord(masked)->clearsMissingThumbs);
        // Neither file exists on disk. What counts for the record is which tiers the map names:
        // 512 fills the plain thumb, 2048 its own field, and the 256 field stays empty.
        const std::map<int, fs::path> tiers{{512, w.photos / "t512.jpg"},
                                            {2048, w.photos / "t2048.jpg"}};
        const auto withTiers = core.makeAssetRecord(masked, tiers);
        EXPECT_TRUE(withTiers->clearsMissingThumbs);
        EXPECT_TRUE(withTiers->thumb);
        EXPECT_TRUE(withTiers->thumb2048);
        EXPECT_FALSE(withTiers->thumb256);
        auto sent = masked;
        // Tiers are kept as bits; WhatWasPreparedIsStagedAndRemembered expects 15 for all four and
        // 6 for 512 with 1024. The lowest bit is therefore the 256 tier, and one tier sent earlier
        // is enough to stop the clearing.
        sent.thumbTiersUploaded = 1;
        EXPECT_FALSE(core.makeAssetRecord(sent, tiers)->clearsMissingThumbs);

        EXPECT_FALSE(core.makeAssetRecord(masked)->hasProxy);
        EXPECT_TRUE(core.makeAssetRecord(proxied)->hasProxy);
        // With false as the third argument the record says it has no proxy, although the row's
        // date says that one was uploaded.
        EXPECT_FALSE(core.makeAssetRecord(proxied, {}, false)->hasProxy);
    });
}

// Follows copied files from assembly to the engine's answer. Success and failure must end alike,
// with the staging folder gone and no slot held.
TEST(LibrarySyncCoreRecordAssembly, ALargeSidecarAndAMaskAreStagedUntilTheRecordsOutcome) {
    using Part = SyncRenderPipeline::Part;
    for (const bool saved : {true, false}) {
        SCOPED_TRACE(saved ? "saved" : "failed");
        // Here the pipeline does the staging itself, so there are real files in a real folder to
        // check.
        CoreWorld w(true, false, /*pipelineStaging=*/true);
        const auto row = w.addRow(
            "IMG.JPG", CorePending::record | CorePending::sidecar | CorePending::mask);
        std::string packet =
            "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
            "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
            "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"2\"/></rdf:RDF></x:xmpmeta>";
        // 600,000 bytes is well over the 512,000 that may go inline, so the sidecar has to be
        // copied as a file.
        packet += std::string(600'000 - packet.size(), ' ');
        lanesWrite(w.photos / "IMG.xmp", packet);
        lanesWrite(w.photos / "IMG.mask.png", "mask pixels");
        // The folder's path is taken now because the later checks look for it after it has been
        // removed.
        const auto folder = w.pipeline->stagingFolder(row.assetID);

        w.onCore([&] {
            auto record = w.core->makeAssetRecord(row);
            ASSERT_TRUE(record);
            ASSERT_TRUE(record->xmpAsset);
            ASSERT_TRUE(record->maskAsset);
            EXPECT_FALSE(record->clearsMask);
            EXPECT_TRUE(record->xmpContent.empty());
            EXPECT_EQ(record->rating, 2);
            EXPECT_EQ(fs::path(record->xmpAsset->fileURL()->path()), folder / "xmp.xmp");
            EXPECT_EQ(fs::path(record->maskAsset->fileURL()->path()), folder / "mask.png");
            // The record is moved into the core here, so all the checks on it come before this
            // call. Its files have to outlive the move, since the engine reads them later.
            w.core->stageAssetRecord(std::move(*record), row);
        });
        EXPECT_EQ(fs::file_size(folder / "xmp.xmp"), 600'000u);
        // 11 is the length of "mask pixels", so the copy is complete and not an empty placeholder.
        EXPECT_EQ(fs::file_size(folder / "mask.png"), 11u);
        // The pipeline's own list has to name both parts, since that is what it goes by when the
        // outcome releases them.
        EXPECT_EQ(w.pipeline->stagedParts(row.assetID),
                  (std::set<Part>{{Part::Kind::xmp}, {Part::Kind::mask}}));

        answerSave(w, row.assetID, saved);
        EXPECT_FALSE(fs::exists(folder));
        EXPECT_TRUE(w.pipeline->stagedParts(row.assetID).empty());
        EXPECT_EQ(w.pipeline->heldSlots(), 0);
        EXPECT_TRUE(fs::exists(w.photos / "IMG.mask.png"));  // the originals stay
        EXPECT_TRUE(fs::exists(w.photos / "IMG.xmp"));
    }
}

// MARK: User-edit lane

TEST(LibrarySyncCoreUserLane, AFreshSidecarSettlesWithOneWakeBeforeItIsSent) {
    // Walks through the settling time of a sidecar. A wake due 1.1 s ahead for one 0.4 s old and
    // 1.3 s ahead for one 0.2 s old both put the age needed at 1.5 s.
    CoreWorld w;
    const auto first = w.addRow("a.jpg", CorePending::record | CorePending::sidecar);
    const auto second = w.addRow("b.jpg", CorePending::record | CorePending::sidecar);
    lanesWrite(w.photos / "a.xmp", "<x:xmpmeta/>");
    lanesWrite(w.photos / "b.xmp", "<x:xmpmeta/>");
    lanesSetModified(w.photos / "a.xmp", platform::Date::now().addingSeconds(-0.4));
    lanesSetModified(w.photos / "b.xmp", platform::Date::now().addingSeconds(-0.2));
    w.onCore([&] {
        w.core->promoteToUserLane(first.assetID);
        w.core->promoteToUserLane(second.assetID);
        w.core->dispatchOutboxes();
    });
    auto lanes = w.lanes();
    // Deferred photos stay in the lane in the order they were promoted; nothing is parked or sent.
    EXPECT_EQ(lanes.userOutbox, (std::vector<UUID>{first.assetID, second.assetID}));
    EXPECT_TRUE(lanes.userLaneWakeScheduled);
    EXPECT_EQ(w.engine->assetSaves(), 0);

    // The one wake comes 1.1 s later (from the first deferral), not 1.3 s.
    w.advance(1.05);
    EXPECT_TRUE(w.lanes().userLaneWakeScheduled);
    // The clock now stands at 1.15 s and the wake ran at 1.1 s. By then the first sidecar was 1.5
    // s old and went out, while the second was 1.3 s old and 0.2 s short, so a new wake was set
    // for 1.3 s.
    w.advance(0.1);
    lanes = w.lanes();
    EXPECT_EQ(w.engine->assetSaves(), 1);
    EXPECT_TRUE(w.core->staging().asset(first.assetID));
    EXPECT_EQ(lanes.userOutbox, std::vector<UUID>{second.assetID});
    EXPECT_TRUE(lanes.userLaneWakeScheduled);  // the second photo asked for its own
    // This moves the clock to 1.45 s, past that second wake, and brings the number of saves to
    // two.
    w.advance(0.3);
    EXPECT_EQ(w.engine->assetSaves(), 2);

    // A sidecar dated ahead of the clock goes at once.
    const auto ahead = w.addRow("c.jpg", CorePending::record | CorePending::sidecar);
    lanesWrite(w.photos / "c.xmp", "<x:xmpmeta/>");
    // This file's age is about -3600 s. Were it treated as fresh, it would wait for more than an
    // hour.
    lanesSetModified(w.photos / "c.xmp", platform::Date::now().addingSeconds(3600));
    w.onCore([&] {
        w.core->promoteToUserLane(ahead.assetID);
        w.core->dispatchOutboxes();
    });
    EXPECT_EQ(w.engine->assetSaves(), 3);
    EXPECT_TRUE(w.lanes().userOutbox.empty());
}

// One edited photo goes through the user lane under different conditions. The table gives, for
// each, the log line and the place where the photo ends up.
TEST(LibrarySyncCoreUserLane, EachEditGoesOutAsXMPOnlyOrWithAFreshPreview) {
    // An edit of the picture owes both its sidecar and new thumbnails. A change of rating owes
    // only the sidecar, so it needs no render.
    const int develop = CorePending::sidecar | CorePending::thumbnails;
    struct Case {
        const char* name;
        int mask;
        bool editorOpen = false;
        bool slotsFull = false;
        bool unplugged = false;
        bool staged = false;
        const char* line = nullptr;  // after "modifica utente — a.jpg davanti alla coda ("
        bool recordSent = false;
        bool rendering = false;
        bool parked = false;
        bool inBulkOutbox = false;
        bool stillInLane = false;
    };
    // With a free slot no record goes out yet: the edit waits for the render so that both travel
    // together. With the editor open or the slots full, the sidecar goes alone and the photo is
    // parked for its preview. With only thumbnails owed and no slot there is nothing to send, so
    // it is parked without a line.
    const Case cases[] = {
        {.name = "editor open", .mask = develop, .editorOpen = true,
         .line = "solo XMP — anteprima alla chiusura dell'editor)", .recordSent = true,
         .parked = true},
        {.name = "slots full", .mask = develop, .slotsFull = true,
         .line = "solo XMP — anteprima appena si libera uno slot di render)", .recordSent = true,
         .parked = true},
        {.name = "free slot", .mask = develop, .line = "XMP + anteprima)", .rendering = true},
        {.name = "rating", .mask = CorePending::sidecar, .line = "solo XMP)", .recordSent = true},
        {.name = "thumbnails, free slot", .mask = CorePending::thumbnails,
         .line = "XMP + anteprima)", .rendering = true},
        {.name = "thumbnails, no slot", .mask = CorePending::thumbnails, .slotsFull = true,
         .parked = true},
        {.name = "thumbnails, unplugged", .mask = CorePending::thumbnails, .unplugged = true,
         .inBulkOutbox = true},
        {.name = "staged already", .mask = CorePending::sidecar, .staged = true,
         .stillInLane = true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoreWorld w;
        const auto row = w.addRow("a.jpg", c.mask);
        const auto file = (w.photos / "a.jpg").string();
        if (c.editorOpen) w.openInEditor.insert(file);
        if (c.unplugged) w.offline.insert(file);
        // The pipeline has 20 slots, as the pump's status line shows, so 20 claims by unrelated
        // photos leave none.
        if (c.slotsFull)
            for (int i = 0; i < 20; ++i) w.pipeline->claimSlot(UUID::random());
        // A record for the same photo is still on the table. The new edit has to stay in the lane,
        // neither replacing that record nor getting lost.
        if (c.staged) {
            librarykit::BTAssetRecord staged;
            staged.id = row.assetID;
            w.core->staging().stageAsset(staged);
        }
        const auto log = w.logged([&] {
            w.onCore([&] {
                w.core->promoteToUserLane(row.assetID);
                w.core->dispatchOutboxes();
            });
        });
        const auto lanes = w.lanes();
        if (c.line) {
            EXPECT_NE(log.find("☁️ Sync: modifica utente — a.jpg davanti alla coda (" +
                               std::string(c.line)),
                      std::string::npos)
                << log;
        } else {
            EXPECT_EQ(log.find("modifica utente"), std::string::npos) << log;
        }
        EXPECT_EQ(w.engine->assetSaves(), c.recordSent ? 1 : 0);
        EXPECT_EQ(lanes.rendering.contains(row.assetID), c.rendering);
        // Asserted and not just expected, because reading the parked entry below would throw if
        // the photo were not there.
        ASSERT_EQ(lanes.parked.contains(row.assetID), c.parked);
        if (c.parked) {
            EXPECT_EQ(lanes.parked.at(row.assetID).reason,
                      "modifica utente: anteprima in attesa di uno slot");
        }
        // Sent to the bulk outbox, where an unplugged disk's previews wait.
        EXPECT_EQ(lanes.outbox, std::vector<UUID>{});
        // The unplugged photo is the one that loses its priority mark. It can do nothing in the
        // user lane until its disk returns.
        EXPECT_EQ(lanes.userPriority.contains(row.assetID), !c.inBulkOutbox);
        EXPECT_EQ(lanes.userOutbox, c.stillInLane ? std::vector<UUID>{row.assetID}
                                                  : std::vector<UUID>{});
    }
}

// Eight edits in one dispatch are all sent, but the log stays short: five lines by name and one
// for the other 8 - 5 = 3.
TEST(LibrarySyncCoreUserLane, FivePhotosAreNamedAndTheRestCounted) {
    CoreWorld w;
    std::vector<UUID> ids;
    for (int i = 0; i < 8; ++i)
        ids.push_back(w.addRow("e" + std::to_string(i) + ".jpg", CorePending::sidecar).assetID);
    const auto log = w.logged([&] {
        w.onCore([&] {
            for (const auto& id : ids) w.core->promoteToUserLane(id);
            w.core->dispatchOutboxes();
        });
    });
    EXPECT_EQ(w.engine->assetSaves(), 8);
    // The count includes "(solo XMP)" because the summary line contains "davanti alla coda" too;
    // without it the result would be six.
    EXPECT_EQ(lanesCount(log, "davanti alla coda (solo XMP)"), 5u);
    EXPECT_NE(log.find("☁️ Sync: modifica utente — +3 altre foto davanti alla coda"),
              std::string::npos);
}

// MARK: Preparation results

TEST(LibrarySyncCorePreparation, WhatWasPreparedIsStagedAndRemembered) {
    // `sentTiers` is the expected bit set of the tiers sent. From the smallest up the four edges
    // count 1, 2, 4 and 8, so all of them make 15, and 512 with 1024 make 2 + 4 = 6.
    struct Case {
        const char* name;
        std::vector<int> tiers;
        bool proxy = false;
        int sentTiers = 0;
    };
    const Case cases[] = {
        {.name = "proxy and four tiers", .tiers = {256, 512, 1024, 2048}, .proxy = true,
         .sentTiers = 15},
        {.name = "two tiers", .tiers = {512, 1024}, .sentTiers = 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoreWorld w;
        const auto row = w.addRow("a.jpg", CorePending::thumbnails | CorePending::proxy);
        SyncRenderPipeline::Staged staged;
        staged.assetID = row.assetID;
        for (const int edge : c.tiers)
            staged.thumbTiers[edge] = w.scratch / ("t" + std::to_string(edge) + ".jpg");
        // The plain thumb is the 512 file, so every case has to list that tier; at() throws when
        // it is missing.
        staged.thumb = staged.thumbTiers.at(512);
        if (c.proxy) {
            staged.proxy = w.scratch / "proxy.heic";
            staged.proxyLongEdge = 2560;
        }
        // The result is handed over directly, with no render behind it, so the test depends only
        // on what the core does with a finished preparation.
        w.onCore([&] { w.core->finishPreparation(staged); });
        const auto lanes = w.lanes();
        const auto record = w.core->staging().asset(row.assetID);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->thumbnails().size(), c.tiers.size());
        EXPECT_EQ(record->hasProxy, c.proxy);
        EXPECT_EQ(lanes.sentThumbTiers.at(row.assetID), c.sentTiers);
        // The core remembers which version of the file the previews came from. When the save is
        // reported, that memo is what lets it settle the thumbnails for that version, as
        // ASavedRecordSettlesTheBitsItCarried shows.
        EXPECT_EQ(lanes.sentThumbMtime.at(row.assetID), row.fileModifiedAt);
        EXPECT_EQ(lanes.announcedProxy.contains(row.assetID), c.proxy);
        EXPECT_EQ(lanes.sentProxyMtime.contains(row.assetID), c.proxy);
        EXPECT_EQ(w.core->staging().proxy(row.assetID) != nullptr, c.proxy);
        if (c.proxy) {
            EXPECT_EQ(w.core->staging().proxy(row.assetID)->longEdge, 2560);
        }
        // The sidecar's digest is remembered even though this photo has none. Comparing it at save
        // time is how a change made during the upload is noticed.
        EXPECT_EQ(lanes.stagedXMPDigest.count(row.assetID), 1u);
    }
}

// Feeds five results to the core that cannot be sent in the usual way. They may differ in what is
// logged, staged or given up, but each must free its render slot.
TEST(LibrarySyncCorePreparation, ResultsThatSendNothingReleaseOrGiveUp) {
    CoreWorld w;
    const auto quarantined = w.addRow("q.jpg", CorePending::thumbnails | CorePending::proxy);
    const auto empty = w.addRow("empty.jpg", CorePending::thumbnails);
    const auto sleeping = w.addRow("sleep/s.jpg", CorePending::thumbnails);
    auto sleepingRow = sleeping;
    // The row is moved so that its root is the sleeping folder itself, the path that is listed as
    // dormant below.
    sleepingRow.rootPath = (w.photos / "sleep").string();
    sleepingRow.relativePath = "s.jpg";
    ASSERT_TRUE(w.store.upsertAsset(sleepingRow));
    const auto unreadable = w.addRow("unreadable.jpg", CorePending::thumbnails | CorePending::proxy);
    // Only the file goes and the row stays. That separates this photo from `deleted`, whose id has
    // no row at all.
    fs::remove(w.photos / "unreadable.jpg");
    const UUID deleted = UUID::random();
    w.dormant.roots = {(w.photos / "sleep").string()};

    // A result with just the id means that nothing was prepared and that no reason was given.
    const auto result = [&](const UUID& id) {
        SyncRenderPipeline::Staged staged;
        staged.assetID = id;
        return staged;
    };
    auto gaveUp = result(quarantined.assetID);
    gaveUp.proxyGaveUp = true;
    gaveUp.thumbTiers[512] = w.scratch / "t.jpg";
    gaveUp.thumb = gaveUp.thumbTiers[512];
    auto withProxy = result(unreadable.assetID);
    withProxy.proxy = w.scratch / "proxy.heic";
    // One slot is claimed for each result, as a real render would have done. The last check of the
    // test then shows that all five were released.
    for (const auto& id : {quarantined.assetID, empty.assetID, sleeping.assetID,
                           unreadable.assetID, deleted})
        w.pipeline->claimSlot(id);

    const auto log = w.logged([&] {
        w.onCore([&] {
            w.core->finishPreparation(gaveUp);
            w.core->finishPreparation(result(empty.assetID));
            w.core->finishPreparation(result(sleeping.assetID));
            w.core->finishPreparation(result(deleted));
            w.core->finishPreparation(withProxy);
        });
    });
    const auto lanes = w.lanes();
    // The quarantine settles the proxy bit and still sends the previews.
    EXPECT_EQ(w.storedMask(quarantined.assetID), CorePending::thumbnails);
    EXPECT_TRUE(w.core->staging().asset(quarantined.assetID));
    EXPECT_NE(log.find("☁️ Sync: q.jpg resta SENZA base neutra"), std::string::npos);
    // Nothing prepared for a photo owing only previews: no record, given up.
    EXPECT_FALSE(w.core->staging().asset(empty.assetID));
    EXPECT_TRUE(lanes.givenUp.contains(empty.assetID));
    EXPECT_NE(log.find("☁️ Sync: empty.jpg — nessun byte preparato e metadati gia' lassu': non "
                       "rimando il record"),
              std::string::npos);
    // A dormant folder and a deleted row only release the staging folder.
    for (const auto& id : {sleeping.assetID, deleted}) {
        EXPECT_FALSE(w.core->staging().asset(id));
        // These two are not marked as given up: the photo in the sleeping folder was never tried,
        // and the deleted row has nothing left to try.
        EXPECT_FALSE(lanes.givenUp.contains(id));
        EXPECT_NE(std::ranges::find(w.discarded, "thumbnails " + id.string()), w.discarded.end());
    }
    // An unreadable file is given up and its whole staging folder goes, the
    // file of the proxy already queued with it.
    EXPECT_TRUE(lanes.givenUp.contains(unreadable.assetID));
    // The proxy had already been staged and announced to the engine once, and that is not undone.
    // What must be missing is the memo, since a remembered date would count this proxy as sent for
    // the file.
    EXPECT_FALSE(lanes.sentProxyMtime.contains(unreadable.assetID));
    EXPECT_TRUE(w.core->staging().proxy(unreadable.assetID));
    EXPECT_EQ(std::ranges::count(w.engine->calls, "proxy " + unreadable.assetID.string()), 1);
    EXPECT_NE(std::ranges::find(w.discarded, "proxy " + unreadable.assetID.string()),
              w.discarded.end());
    EXPECT_NE(std::ranges::find(w.discarded, "thumbnails " + unreadable.assetID.string()),
              w.discarded.end());
    EXPECT_NE(log.find("☁️ Sync: unreadable.jpg non preparabile (file illeggibile)"),
              std::string::npos);
    EXPECT_EQ(w.pipeline->heldSlots(), 0);
}

// MARK: Pump

TEST(LibrarySyncCorePump, IdlePassesBackOffTenTwentyThirtyAndTheGovernorPollsAtEight) {
    // Two worlds show the two rhythms of the pump: one backs off while there is only the engine to
    // wait for, the other polls at a fixed 8 s while a render pause is on.
    CoreWorld w;
    w.engine->pendingSaves = 1;  // something to wait for
    w.engine->holdRetries();
    w.onCore([&] { w.core->dispatchOutboxes(); });
    EXPECT_TRUE(w.lanes().pumpScheduled);
    int step = 1;
    for (const double delay : {10.0, 20.0, 30.0, 30.0}) {
        SCOPED_TRACE(delay);
        // Each wait is checked from both sides, with no step half a second early and one exactly
        // on time. Steps 1 to 4 wait 10, 20, 30 and 30 s, so the delay stops growing at 30.
        EXPECT_EQ(w.lanes().pumpStep, step);
        w.advance(delay - 0.5);
        EXPECT_EQ(w.lanes().pumpStep, step);
        w.advance(0.5);
        EXPECT_EQ(w.lanes().pumpStep, ++step);
    }

    CoreWorld g;
    const auto row = g.addRow("a.jpg", CorePending::thumbnails);
    g.onCore([&] {
        // The pause is set before the photo is queued, so the dispatch finds it in force and
        // leaves the photo unrendered.
        g.core->setRenderPause("governatore ATTIVO: respiro fra due lavori", false);
        g.core->enqueue(row.assetID);
        g.core->dispatchOutboxes();
    });
    // Polling for the governor does not count as a back-off, so the step stays at 0.
    EXPECT_EQ(g.lanes().pumpStep, 0);
    g.advance(7.5);
    EXPECT_TRUE(g.lanes().renderPause);  // not run yet
    g.advance(0.5);
    const auto lanes = g.lanes();
    EXPECT_FALSE(lanes.renderPause);
    // The first poll lifts the pause, marks the attempt as a probe and starts the photo at once.
    EXPECT_TRUE(lanes.renderProbe);
    EXPECT_TRUE(lanes.rendering.contains(row.assetID));
}

// A new photo whose thumbnails the governor put off goes up with its
// metadata alone; once the governor lets the render go, the thumbnails follow
// with nothing else happening: no scan, no edit, only the clock.
TEST(LibrarySyncCorePump, ARenderTheGovernorPutOffIsTakenUpWhenItLetsGo) {
    struct Case {
        const char* name;
        bool proxies;
        bool proxyFromCache;  // the proxy is staged although the thumbnails were put off
        bool savedAtOnce;
    };
    const Case cases[] = {
        {"thumbnails only, record saved at once", false, false, true},
        {"thumbnails only, record saved later", false, false, false},
        {"thumbnails and proxy put off", true, false, true},
        {"proxy staged from the cache", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoreWorld w;
        w.proxies = c.proxies;
        // The proxy bit is owed only where proxies are on; otherwise the mask would wait for
        // something that is never made.
        const int owed =
            CorePending::record | CorePending::thumbnails | (c.proxies ? CorePending::proxy : 0);
        const auto row = w.addRow("dock.jpg", owed);
        const auto thumb = w.scratch / "thumb.heic";
        lanesWrite(thumb, "thumb");
        // The render's answer reads this flag by reference, so changing it later in the test
        // changes what the next render returns.
        bool governorHolds = true;
        w.pipeline->answer = [&](const UUID& id, bool, bool withProxy) {
            SyncRenderPipeline::Staged staged;
            staged.assetID = id;
            if (withProxy && (c.proxyFromCache || !governorHolds)) {
                staged.proxy = w.scratch / "proxy.heic";
                staged.proxyLongEdge = 640;
            }
            // While the governor holds, the answer has a reason but no thumbnail. A reason means
            // try later; a result with neither would be taken for a failed render.
            if (governorHolds) {
                staged.deferralReason = "governatore ATTIVO: respiro fra due lavori";
                staged.emptyReason = "miniatura: rinviato (" + *staged.deferralReason + ")";
            } else {
                staged.thumb = thumb;
                staged.thumbTiers[512] = thumb;
            }
            return staged;
        };
        // A render's result is handled on the core, and the core may start another render in
        // return. Three rounds of both queues let such a chain finish without moving the clock.
        const auto settle = [&] {
            for (int i = 0; i < 3; ++i) {
                w.pipeline->renderQueue().sync([] {});
                w.onCore([] {});
            }
        };
        w.onCore([&] {
            w.core->enqueue(row.assetID);
            w.core->dispatchOutboxes();
        });
        settle();
        ASSERT_EQ(w.pipeline->prepared.size(), 1u);
        ASSERT_EQ(w.engine->assetSaves(), 1);
        // The first record has gone up with metadata alone, so the photo is known to the server
        // before its thumbnails exist.
        ASSERT_EQ(w.core->staging().asset(row.assetID)->thumbnails().size(), 0u);
        // The engine takes the sent records off the table before it reports.
        const auto saved = [&] {
            // The record leaves the table before the save is reported, as a record still there
            // would keep the photo from being taken up again. The proxy, where there is one, is
            // answered in the same order.
            w.core->staging().removeAsset(row.assetID);
            answerSave(w, row.assetID, true);
            if (w.core->staging().proxy(row.assetID)) {
                w.core->staging().removeProxy(row.assetID);
                w.engine->callbacks.proxySaved(row.assetID);
                w.onCore([] {});
            }
        };
        if (c.savedAtOnce) saved();
        governorHolds = false;

        // The pump polls the governor's pause, then backs off to 30 s.
        for (int second = 0; second < 60 && w.engine->assetSaves() < 2; ++second) {
            // In the late case the save is reported after 20 s, well after the first poll at 8 s.
            // The photo thus becomes free while its first record is still with the engine and must
            // not be forgotten for that.
            if (!c.savedAtOnce && second == 20) saved();
            w.advance(1);
            settle();
        }
        ASSERT_EQ(w.engine->assetSaves(), 2) << "the thumbnails never followed";
        // Two preparations in all: the one put off and the one that succeeded. More would mean
        // that the pump kept rendering while it waited.
        EXPECT_EQ(w.pipeline->prepared.size(), 2u);
        EXPECT_EQ(w.core->staging().asset(row.assetID)->thumbnails().size(), 1u);
    }
}

TEST(LibrarySyncCorePump, NothingToWaitForOrAPausedPassSchedulesNothing) {
    CoreWorld w;
    // With no work and an idle engine a timer would fire for nothing, so none is set.
    w.onCore([&] { w.core->dispatchOutboxes(); });
    EXPECT_FALSE(w.lanes().pumpScheduled);

    w.engine->pendingSaves = 1;
    w.engine->holdRetries();
    const auto row = w.addRow("a.jpg", CorePending::record);
    w.onCore([&] { w.core->dispatchOutboxes(); });
    ASSERT_TRUE(w.lanes().pumpScheduled);
    // Sync is paused after the pump was scheduled, so the pending pass still fires at 10 s. It
    // must then do nothing and set no successor.
    platform::UserDefaults::standard().set(SyncDefaults::paused.key(), true);
    w.onCore([&] { w.core->enqueue(row.assetID); });
    w.advance(10);
    const auto lanes = w.lanes();
    EXPECT_FALSE(lanes.pumpScheduled);
    // The photo stays in the outbox, ready for when the pause ends.
    EXPECT_EQ(lanes.outbox, std::vector<UUID>{row.assetID});
    EXPECT_EQ(w.engine->assetSaves(), 0);
}

TEST(LibrarySyncCorePump, ParkedPhotosReturnWithinASecondUnlessStillBusy) {
    CoreWorld w;
    w.engine->holdRetries();
    const auto soon = w.addRow("soon.jpg", CorePending::record);
    const auto later = w.addRow("later.jpg", CorePending::record);
    const auto busy = w.addRow("busy.jpg", CorePending::record);
    std::string log;
    w.onCore([&] {
        // 0.5 s falls within the second of tolerance and returns now, while 2.0 s stays parked.
        // The third entry ran out 100 s ago, yet its proxy is still in flight, and that outweighs
        // the time.
        w.core->park(soon.assetID, "attesa", 0.5);
        w.core->park(later.assetID, "attesa", 2.0);
        w.core->park(busy.assetID, "occupata", -100.0);
        w.core->noteProxyInFlight(busy.assetID);
    });
    log = w.logged([&] { w.onCore([&] { w.core->pump(10); }); });
    const auto lanes = w.lanes();
    EXPECT_FALSE(lanes.parked.contains(soon.assetID));
    EXPECT_TRUE(w.core->staging().asset(soon.assetID));
    EXPECT_TRUE(lanes.parked.contains(later.assetID));
    EXPECT_TRUE(lanes.parked.contains(busy.assetID));
    // The line describes the moment before the dispatch: one photo is queued and the table shows 0
    // of 48, although that photo's record is on the table once the pass is over.
    EXPECT_NE(log.find("☁️ Sync: pompa (dopo 10 s) — 1 in coda, 1 rinviate tornate, 0 riprese "
                       "dallo store · render: 20/20 slot liberi, 1 proxy in volo · tavolo 0/48 · "
                       "motore: 0 record in coda · rinviate ancora: 1 (attesa), 1 (occupata)"),
              std::string::npos)
        << log;
}

// No image files are written for these rows. A refill takes the store at its word and leaves
// looking at the disk to the dispatch.
TEST(LibrarySyncCorePump, ARefillQueuesFiveHundredYetAnnouncesEveryNeverConfirmedRow) {
    CoreWorld w;
    for (int i = 0; i < 1200; ++i) {
        LanesRow row;
        row.assetID = UUID::random();
        row.folderID = w.folderID;
        row.rootPath = w.photos.string();
        row.relativePath = "r" + std::to_string(i) + ".jpg";
        row.fileModifiedAt = platform::Date::fromUnixTime(1'600'000'000.0 + i);
        row.pendingMask = CorePending::record | CorePending::thumbnails;
        ASSERT_TRUE(w.store.upsertAsset(row));
    }
    int handed = 0;
    const auto log = w.logged([&] { w.onCore([&] { handed = w.core->refillFromStore(); }); });
    const auto lanes = w.lanes();
    EXPECT_EQ(lanes.outbox.size(), 500u);
    EXPECT_EQ(lanes.structureOutbox.size(), 1200u);
    // The 500 photos queued for upload are also among the 1200 to announce and count in both
    // lanes: 500 + 1200 = 1700.
    EXPECT_EQ(handed, 1700);
    EXPECT_NE(log.find("☁️ Sync: coda vuota — la pompa riprende dallo store 500 foto (saltate: 0 "
                       "su dischi staccati, 0 dormienti, 0 non preparabili in questa sessione), "
                       "1200 foto mai annunciate alla corsia della struttura"),
              std::string::npos)
        << log;
}

TEST(LibrarySyncCorePump, TheRefillSortsRowsBySearchWordsDetachedDisksAndGivenUp) {
    CoreWorld w;
    const auto away = (w.photos / "away").string();
    w.offline.insert(away);
    const auto words = w.addRow("away/words.jpg", CorePending::searchFields);
    const auto thumbs = w.addRow("away/thumbs.jpg", CorePending::thumbnails);
    const auto failed = w.addRow("failed.jpg", CorePending::thumbnails);
    // The rows are moved so that their root is the detached folder itself, which is the path
    // listed as offline.
    for (auto row : {words, thumbs}) {
        row.rootPath = away;
        row.relativePath = fs::path(row.relativePath).filename().string();
        ASSERT_TRUE(w.store.upsertAsset(row));
    }
    // The render of `failed` came back without its thumbnail.
    w.onCore([&] {
        SyncRenderPipeline::Staged staged;
        staged.assetID = failed.assetID;
        w.core->checkRenderOutcome(staged, failed);
    });
    const auto log = w.logged([&] { w.onCore([&] { w.core->refillFromStore(); }); });
    // Search words come from the store and need no file, so this photo is queued although its disk
    // is away. Its neighbour, which owes thumbnails, is skipped.
    EXPECT_EQ(w.lanes().searchOutbox, std::vector<UUID>{words.assetID});
    EXPECT_NE(log.find("☁️ Sync: coda vuota — la pompa riprende dallo store 0 foto e 1 solo-parole "
                       "(saltate: 1 su dischi staccati, 0 dormienti, 1 non preparabili in questa "
                       "sessione)"),
              std::string::npos)
        << log;

    // An empty store leaves nothing to wait for, so the pump marks the refill as exhausted and
    // waits for an event.
    CoreWorld none;
    const auto nothing = none.logged([&] {
        none.onCore([&] {
            none.core->pump(10);
            EXPECT_TRUE(none.core->lanes().refillExhausted);
        });
    });
    EXPECT_NE(nothing.find("store 0 foto (saltate: 0 su dischi staccati, 0 dormienti, 0 non "
                           "preparabili in questa sessione) — niente di lavorabile, la pompa "
                           "aspetta un evento"),
              std::string::npos);
}

// Three passes with the same state, at 0, 60 and 120 s. The second is silent and the third,
// exactly two minutes after the first line, writes again.
TEST(LibrarySyncCorePump, TheStatusLineRepeatsOnlyWhenItsKeyChangesOrAfterTwoMinutes) {
    CoreWorld w;
    w.engine->holdRetries();
    const auto passLines = [&] {
        const auto log = w.logged([&] { w.onCore([&] { w.core->pump(10); }); });
        return lanesCount(log, "☁️ Sync: pompa (dopo 10 s)");
    };
    EXPECT_EQ(passLines(), 1u);
    w.advance(60);
    EXPECT_EQ(passLines(), 0u);
    w.advance(60);
    EXPECT_EQ(passLines(), 1u);
}

TEST(LibrarySyncCorePump, AnIdleEngineIsWokenOnceUntilItsSendReturns) {
    // The engine has 12 records queued and last sent 95 s ago, which counts as idle. Two calls in
    // a row must still start just one send.
    CoreWorld w;
    w.engine->pendingSaves = 12;
    w.engine->send.lastSendEventAt = platform::Date::now().addingSeconds(-95);
    const auto log = w.logged([&] {
        w.onCore([&] {
            w.core->nudgeEngineIfIdle();
            w.core->nudgeEngineIfIdle();
        });
    });
    EXPECT_EQ(w.engine->sends, 1);
    EXPECT_EQ(lanesCount(log, "☁️ Sync: il motore ha 12 record in coda e nessun invio da 95 s — "
                              "lo sveglio"),
              1u);
    // The engine's held send is completed by hand. The empty block after it lets the core clear
    // its mark, without which no later nudge could start.
    w.engine->pendingSend();
    w.onCore([] {});
    EXPECT_FALSE(w.lanes().nudgeInFlight);
    // The engine is not to be tried again for another 5 s, so this nudge leaves the count at one.
    w.engine->send.retryNotBefore = platform::Date::now().addingSeconds(5);
    w.onCore([&] { w.core->nudgeEngineIfIdle(); });
    EXPECT_EQ(w.engine->sends, 1);
}

TEST(LibrarySyncCorePump, AMissingProxyIsAwaitedOutsideSharedZonesAndAMissingThumbnailGivesUp) {
    // Passes three incomplete results to the core. The owner of the photo's zone and the reason
    // given decide between waiting, letting go and pausing all renders.
    CoreWorld w;
    const auto library = w.addRow("a.jpg", CorePending::proxy);
    SyncRenderPipeline::Staged none;
    none.assetID = library.assetID;
    w.onCore([&] { w.core->checkRenderOutcome(none, library); });
    EXPECT_EQ(w.lanes().parked.at(library.assetID).reason, "anteprima neutra ancora da fare");

    // The zone is set for the folder and not for the photo. The first photo was therefore checked
    // before this line, while its folder was still in the library.
    w.engine->zones[w.folderID] = "shared-" + UUID::random().string();
    const auto shared = w.addRow("b.jpg", CorePending::proxy);
    none.assetID = shared.assetID;
    w.onCore([&] { w.core->checkRenderOutcome(none, shared); });
    EXPECT_FALSE(w.lanes().parked.contains(shared.assetID));

    const auto deferred = w.addRow("c.jpg", CorePending::thumbnails);
    none.assetID = deferred.assetID;
    // Set only for the last result. The earlier two shared this object and needed it without a
    // reason.
    none.deferralReason = "governatore ATTIVO";
    w.onCore([&] { w.core->checkRenderOutcome(none, deferred); });
    const auto lanes = w.lanes();
    // A deferral concerns the renderer and not this photo, so the pause applies to all renders.
    // The photo returns after 8 s, the interval at which the pump polls the governor, and is not
    // given up.
    EXPECT_EQ(lanes.renderPause, "governatore ATTIVO");
    EXPECT_EQ(lanes.parked.at(deferred.assetID).reason, "render rinviato: governatore ATTIVO");
    EXPECT_DOUBLE_EQ(lanes.parked.at(deferred.assetID).until.secondsSince(platform::Date::now()),
                     8.0);
    EXPECT_FALSE(lanes.givenUp.contains(deferred.assetID));
}

// MARK: Upload results

TEST(LibrarySyncCoreResults, ASavedRecordSettlesTheBitsItCarried) {
    // `maskAfter` holds the bits still owed once the save is reported, and `tiersAfter` the tiers
    // the store counts as sent.
    struct Case {
        const char* name;
        bool sidecarChangedInFlight = false;
        bool thumbMemo = false;
        int maskAfter;
        int tiersAfter;
        bool queuedAgain = false;
    };
    const int owed = CorePending::record | CorePending::sidecar | CorePending::searchFields |
                     CorePending::mask | CorePending::thumbnails;
    // Without a memo of sent thumbnails only their bit stays and the tiers remain 2. A sidecar
    // changed meanwhile keeps the record and sidecar bits as well. With a memo of the 1024 tier,
    // which counts 4, the tiers become 2 + 4 = 6 and nothing is owed.
    const Case cases[] = {
        {.name = "no thumbnail memo", .maskAfter = CorePending::thumbnails, .tiersAfter = 2},
        {.name = "sidecar changed in flight", .sidecarChangedInFlight = true,
         .maskAfter = CorePending::record | CorePending::sidecar | CorePending::thumbnails,
         .tiersAfter = 2, .queuedAgain = true},
        {.name = "thumbnail memo", .thumbMemo = true, .maskAfter = 0, .tiersAfter = 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoreWorld w;
        auto row = w.addRow("a.jpg", owed);
        row.xmpDigest = "digest-1";
        row.thumbTiersUploaded = 2;
        ASSERT_TRUE(w.store.upsertAsset(row));
        SyncRenderPipeline::Staged staged;
        staged.assetID = row.assetID;
        if (c.thumbMemo) {
            staged.thumbTiers[1024] = w.scratch / "t.jpg";
            staged.thumb = w.scratch / "t.jpg";
        }
        // This makes the core remember "digest-1" as the digest it sent. The row has to hold that
        // value before the call and may only change after it.
        w.onCore([&] { w.core->finishPreparation(staged); });
        if (c.sidecarChangedInFlight) {
            row.xmpDigest = "digest-2";
            ASSERT_TRUE(w.store.upsertAsset(row));
        }
        w.core->staging().removeAsset(row.assetID);  // taken by the engine
        const auto log = w.logged([&] {
            w.engine->callbacks.assetSaved(row.assetID, "tag-9");
            w.onCore([] {});
        });
        // The core hands its writes to the store's queue, so that queue is emptied before the row
        // is read.
        w.store.queue().sync([] {});
        const auto stored = **w.store.asset(row.assetID);
        EXPECT_EQ(stored.pendingMask, c.maskAfter);
        EXPECT_EQ(stored.recordChangeTag, "tag-9");
        EXPECT_EQ(stored.thumbTiersUploaded, c.tiersAfter);
        EXPECT_EQ(stored.thumbUploadedForMtime.has_value(), c.thumbMemo);
        EXPECT_EQ(log.find("il sidecar e' cambiato mentre il record saliva") != std::string::npos,
                  c.sidecarChangedInFlight);
        // Queued again, it goes straight on to its previews.
        EXPECT_EQ(w.lanes().rendering.contains(row.assetID), c.queuedAgain);
        EXPECT_NE(std::ranges::find(w.discarded, "thumbnails " + row.assetID.string()),
                  w.discarded.end());
    }
}

TEST(LibrarySyncCoreResults, AResultLeavesTheStagedPartsOfAPreparationBegunSince) {
    for (const bool saved : {true, false}) {
        SCOPED_TRACE(saved);
        CoreWorld w;
        // The gate holds the render in progress while the answer to an earlier upload comes in.
        // The shared future can be copied, which the answer's function object needs.
        std::promise<void> gate;
        auto opened = gate.get_future().share();
        w.pipeline->answer = [opened](const UUID& id, bool, bool) {
            opened.wait();
            SyncRenderPipeline::Staged staged;
            staged.assetID = id;
            return staged;
        };
        const auto row = w.addRow("a.jpg", CorePending::thumbnails);
        w.onCore([&] {
            w.core->markUserPriority(row.assetID);
            w.core->enqueue(row.assetID);
            w.core->dispatchOutboxes();
        });
        ASSERT_TRUE(w.lanes().rendering.contains(row.assetID));
        // This answer belongs to a record sent before the present render began. Discarding the
        // thumbnails now would remove files that the render is still producing.
        answerSave(w, row.assetID, saved);
        EXPECT_EQ(std::ranges::find(w.discarded, "thumbnails " + row.assetID.string()),
                  w.discarded.end());
        // The gate opens before the render queue is waited for; the other way round the test would
        // wait for ever.
        gate.set_value();
        w.pipeline->renderQueue().sync([] {});
        w.onCore([] {});
    }
}

// All three photos owe thumbnails and are parked alike. What separates them is the mark each
// carries when its save arrives.
TEST(LibrarySyncCoreResults, ASavedRecordReturnsParkedUserEditsAndStructurePhotosOnly) {
    CoreWorld w;
    w.engine->holdRetries();
    const auto edit = w.addRow("edit.jpg", CorePending::thumbnails);
    const auto structure = w.addRow("structure.jpg", CorePending::thumbnails);
    const auto other = w.addRow("other.jpg", CorePending::thumbnails);
    w.onCore([&] {
        w.core->markUserPriority(edit.assetID);
        w.core->noteStructureInFlight(structure.assetID);
        for (const auto& id : {edit.assetID, structure.assetID, other.assetID})
            w.core->park(id, "attesa");
        w.core->assetSaved(edit.assetID, "t1");
        w.core->assetSaved(structure.assetID, "t2");
        w.core->assetSaved(other.assetID, "t3");
    });
    const auto lanes = w.lanes();
    EXPECT_FALSE(lanes.parked.contains(edit.assetID));
    EXPECT_FALSE(lanes.parked.contains(structure.assetID));
    // The third photo keeps waiting for its own time: a save alone is no reason to cut a wait
    // short.
    EXPECT_TRUE(lanes.parked.contains(other.assetID));
    EXPECT_FALSE(lanes.structureInFlight.contains(structure.assetID));
    // The other two go straight on to their previews, since their records went up without them.
    EXPECT_TRUE(lanes.rendering.contains(edit.assetID));
    EXPECT_TRUE(lanes.rendering.contains(structure.assetID));
}

// A `reason` marks the errors that are retried. Without one the photo is not parked, and in every
// case it still owes its record.
TEST(LibrarySyncCoreResults, OnlyTransientFailuresParkForThirtySeconds) {
    struct Case {
        CloudErrorCode code;
        bool proxy;
        std::optional<std::string> reason;
    };
    const Case cases[] = {
        {CloudErrorCode::requestRateLimited, false,
         "errore transitorio del cloud (requestRateLimited)"},
        {CloudErrorCode::notAuthenticated, false, std::nullopt},
        {CloudErrorCode::zoneBusy, true, "proxy: errore transitorio del cloud (zoneBusy)"},
        {CloudErrorCode::quotaExceeded, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.code));
        CoreWorld w;
        const auto row = w.addRow("a.jpg", CorePending::record);
        librarykit::BTAssetRecord record;
        record.id = row.assetID;
        // Both a record and a proxy are staged for the photo, so the checks can show that a
        // failure removes just the one it concerns.
        w.core->staging().stageAsset(record);
        librarykit::BTAssetProxyRecord proxy;
        proxy.assetID = row.assetID;
        w.core->staging().stageProxy(proxy);
        const auto error = CloudError::make(c.code);
        const auto log = w.logged([&] {
            if (c.proxy)
                w.engine->callbacks.proxySaveFailed(row.assetID, error);
            else
                w.engine->callbacks.assetSaveFailed(row.assetID, error);
            w.onCore([] {});
        });
        EXPECT_EQ(w.core->staging().asset(row.assetID) != nullptr, c.proxy);
        EXPECT_EQ(w.core->staging().proxy(row.assetID) != nullptr, !c.proxy);
        const auto shortName = librarykit::uppercaseUUIDString(row.assetID).substr(0, 8);
        EXPECT_NE(log.find(c.proxy ? "☁️ Sync: proxy di " + shortName + " non mandato — "
                                   : "☁️ Sync: foto " + shortName + " non mandata — "),
                  std::string::npos);
        const auto lanes = w.lanes();
        // Asserted because the reason and the time are read from the parked entry next.
        ASSERT_EQ(lanes.parked.contains(row.assetID), c.reason.has_value());
        if (c.reason) {
            EXPECT_EQ(lanes.parked.at(row.assetID).reason, *c.reason);
            EXPECT_DOUBLE_EQ(lanes.parked.at(row.assetID).until.secondsSince(platform::Date::now()),
                             30.0);
        }
        EXPECT_EQ(w.storedMask(row.assetID), CorePending::record);
    }
    // An error outside the core's list of names is shown by its number, so a log line still tells
    // which one it was.
    EXPECT_EQ(LibrarySyncCore::cloudErrorName(CloudError::make(CloudErrorCode::internalError)),
              "CloudError 1");
}

TEST(LibrarySyncCoreResults, APublishedFolderIsNamedByItsUpperCaseShortName) {
    CoreWorld w;
    // This folder has no row in the store; the line is built from the id alone, its first eight
    // digits in upper case.
    const auto folder = *UUID::parse("abcdef01-2345-4678-9abc-def012345678");
    const auto log = w.logged([&] { w.engine->callbacks.folderSaved(folder); });
    EXPECT_NE(log.find("☁️ Sync: cartella ABCDEF01 pubblicata"), std::string::npos) << log;
}

// Compares a proxy whose record already mentioned it with one that arrived unannounced. In the
// second case the server holds the file while the record does not say so, hence a new record is
// owed.
TEST(LibrarySyncCoreResults, ASavedProxyAnnouncesItselfWhenTheRecordDidNot) {
    for (const bool announced : {true, false}) {
        SCOPED_TRACE(announced);
        CoreWorld w;
        const auto row = w.addRow("a.jpg", CorePending::proxy);
        SyncRenderPipeline::Staged staged;
        staged.assetID = row.assetID;
        staged.proxy = w.scratch / "proxy.heic";
        staged.thumb = w.scratch / "t.jpg";
        staged.thumbTiers[512] = *staged.thumb;
        w.onCore([&] {
            w.core->noteProxyInFlight(row.assetID);
            if (announced) {
                w.core->finishPreparation(staged);
                // The announcing record is taken off the table, so a record found there at the end
                // can only be a new one.
                w.core->staging().removeAsset(row.assetID);
            }
            w.core->proxySaved(row.assetID);
        });
        w.store.queue().sync([] {});
        const auto stored = **w.store.asset(row.assetID);
        EXPECT_EQ(stored.pendingMask, announced ? 0 : CorePending::record);
        // The date is stored only when the core remembers which version of the file the proxy was
        // made from.
        EXPECT_EQ(stored.proxyUploadedForMtime.has_value(), announced);
        const auto lanes = w.lanes();
        EXPECT_FALSE(lanes.proxyInFlight.contains(row.assetID));
        EXPECT_EQ(w.core->staging().asset(row.assetID) != nullptr, !announced);  // sent again
    }
}

TEST(LibrarySyncCoreResults, AReverificationRequeuesFoldersAndRestartsThePump) {
    CoreWorld w;
    w.putFolder();
    // A verification that found nothing leaves no line in the log.
    const auto log = w.logged([&] { w.onCore([&] { w.core->uploadVerificationFinished({}, 0); }); });
    EXPECT_EQ(log.find("riverifica"), std::string::npos);

    const auto row = w.addRow("a.jpg", CorePending::record);
    w.onCore([&] {
        // An exhausted refill and a grown back-off are reset.
        w.core->pump(10);
        // One of the two folders has a row and the other does not. The known one has to be queued
        // although the other cannot be.
        w.core->uploadVerificationFinished({w.folderID, UUID::random()}, 3);
    });
    EXPECT_NE(std::ranges::find(w.engine->calls, "folder " + w.folderID.string()),
              w.engine->calls.end());
    EXPECT_TRUE(w.core->staging().folder(w.folderID));
    EXPECT_TRUE(w.core->staging().asset(row.assetID));
    EXPECT_EQ(w.lanes().pumpStep, 0);
    EXPECT_FALSE(w.lanes().refillExhausted);
}

// Fills the store, the lanes and the device's identity, signs out, and checks what is emptied and
// what stays.
TEST(LibrarySyncCoreResults, SigningOutEmptiesTheStoreAndTheQueuesAndForgetsTheDeviceID) {
    CoreWorld w;
    w.putFolder();
    const auto row = w.addRow("a.jpg", CorePending::thumbnails);
    ASSERT_TRUE(w.pipeline->claimSlot(row.assetID));
    std::optional<std::string> before, after;
    w.onCore([&] {
        before = w.core->deviceID();
        w.core->enqueue(row.assetID);
        // The history queue is the exception: its entry has to survive the sign-out that empties
        // the other lanes.
        w.core->enqueueHistory(row.assetID);
        w.core->markUserPriority(row.assetID);
        w.core->park(UUID::random(), "attesa");
    });
    const auto log = w.logged([&] {
        w.engine->callbacks.accountSignedOut();
        // The ID is read on the core after the sign-out was reported, so it is the one made after
        // the store was emptied.
        w.onCore([&] { after = w.core->deviceID(); });
    });
    EXPECT_NE(log.find("☁️ Sync: database locale azzerato dopo l'uscita dall'account cloud"),
              std::string::npos);
    EXPECT_FALSE(*w.store.asset(row.assetID));
    const auto lanes = w.lanes();
    EXPECT_TRUE(lanes.outbox.empty());
    EXPECT_TRUE(lanes.parked.empty());
    EXPECT_TRUE(lanes.userPriority.empty());
    EXPECT_EQ(lanes.historyOutbox, std::vector<UUID>{row.assetID});
    EXPECT_EQ(w.pipeline->heldSlots(), 0);  // the pending renders are forgotten too
    ASSERT_TRUE(before && after);
    EXPECT_NE(*before, *after);
    auto stored = w.store.deviceUUID()->string();
    // The core gives its ID in upper case, so the store's text is raised before comparing. The
    // lambda takes an unsigned char because toupper is undefined for negative values.
    std::ranges::transform(stored, stored.begin(), [](unsigned char ch) { return std::toupper(ch); });
    EXPECT_EQ(*after, stored);
}

// MARK: Disk-change notes

TEST(LibrarySyncCoreNotes, ABurstIsFlushedOnceTwoSecondsAfterItsFirstNote) {
    CoreWorld w;
    const auto outside = w.scratch / "elsewhere.jpg";
    std::string log = w.logged([&] {
        // The notes come at 0, 0.6 and 1.2 s and the loop ends at 1.8 s, still silent. A further
        // 0.25 s passes the 2 s mark counted from the first note; counted from the last, the flush
        // would come at 3.2 s.
        for (int i = 0; i < 3; ++i) {
            w.core->noteDiskChange(outside);
            w.advance(0.6);
        }
    });
    EXPECT_EQ(log.find("avvisi dal disco"), std::string::npos);
    log = w.logged([&] { w.advance(0.25); });
    // Three notes about the same path count as one notice, while the two different paths below
    // count as two.
    EXPECT_EQ(lanesCount(log, "☁️ Sync: 1 avvisi dal disco, niente di nuovo da mandare"), 1u);

    // A note after the flush starts a burst of its own.
    log = w.logged([&] {
        w.core->noteDiskChange(outside);
        w.core->noteDiskChange(w.scratch / "other.jpg");
        w.advance(2.0);
    });
    EXPECT_EQ(lanesCount(log, "☁️ Sync: 2 avvisi dal disco, niente di nuovo da mandare"), 1u);

    // Sync switched off before the flush: dropped without a word.
    log = w.logged([&] {
        w.core->noteDiskChange(outside);
        // The note has to reach the core while sync is still on. Otherwise it might be refused on
        // arrival, and the flush would not be tested.
        w.core->queue().sync([] {});
        platform::UserDefaults::standard().set(SyncDefaults::enabled.key(), false);
        w.advance(2.0);
    });
    EXPECT_EQ(log.find("avvisi"), std::string::npos);
}

// A sidecar named after the image's base name names no row: skipped.
TEST(LibrarySyncCoreNotes, SidecarsAndMasksNameTheirPhotoWhichMovesToTheUserLane) {
    // `noted` is the path reported and `written` the file really on disk, which may differ in
    // letter case.
    struct Case {
        const char* name;
        const char* image;
        const char* noted;
        const char* written = nullptr;  // the file on disk, when not the noted name
        bool found = true;
    };
    const Case cases[] = {
        {.name = "full-name sidecar", .image = "IMG_1.CR2", .noted = "IMG_1.CR2.xmp"},
        {.name = "base-name sidecar", .image = "IMG_1.CR2", .noted = "IMG_1.xmp", .found = false},
        {.name = "upper-case mask",
         .image = "IMG_1.jpg",
         .noted = "IMG_1.MASK.PNG",
         .written = "IMG_1.mask.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoreWorld w;
        w.engine->privateEngine = false;  // nothing leaves; the lanes stay visible
        w.putFolder();
        auto row = w.addRow(c.image, 0);
        // The row is given the file's real size and date, so the photo itself looks unchanged and
        // a realignment can come only from the sidecar or the mask.
        auto facts = fileSizeAndModificationDate(w.photos / c.image);
        row.byteSize = facts->byteSize;
        row.fileModifiedAt = facts->modifiedAt;
        ASSERT_TRUE(w.store.upsertAsset(row));
        lanesWrite(w.photos / (c.written ? c.written : c.noted), "<x:xmpmeta/>");
        // The photo is put in the bulk outbox and parked as well, so that the move to the user
        // lane can be seen to take it out of both.
        w.onCore([&] {
            w.core->enqueue(row.assetID);
            w.core->park(row.assetID, "attesa");
        });
        const auto log = w.logged([&] {
            w.core->noteDiskChange(w.photos / c.noted);
            w.advance(2.0);
        });
        const auto lanes = w.lanes();
        if (!c.found) {
            EXPECT_NE(log.find("☁️ Sync: 1 avvisi dal disco, niente di nuovo da mandare"),
                      std::string::npos)
                << log;
            EXPECT_TRUE(lanes.userOutbox.empty());
            EXPECT_TRUE(lanes.parked.contains(row.assetID));
            continue;
        }
        EXPECT_NE(log.find("☁️ Sync: 1 foto riallineate dopo modifiche sul disco"),
                  std::string::npos)
            << log;
        EXPECT_EQ(lanes.userOutbox, std::vector<UUID>{row.assetID});
        EXPECT_TRUE(lanes.outbox.empty());
        EXPECT_FALSE(lanes.parked.contains(row.assetID));
        EXPECT_TRUE(lanes.userPriority.contains(row.assetID));
    }
}

// A sidecar rewritten within the same size and date is read again: the
// realignment reads past the scans' date caches.
TEST(LibrarySyncCoreNotes, ARealignmentReadsTheSidecarAfresh) {
    CoreWorld w;
    w.engine->privateEngine = false;
    w.putFolder();
    auto row = w.addRow("IMG_1.CR2", 0);
    const auto facts = fileSizeAndModificationDate(w.photos / "IMG_1.CR2");
    row.byteSize = facts->byteSize;
    row.fileModifiedAt = facts->modifiedAt;
    ASSERT_TRUE(w.store.upsertAsset(row));
    const auto sidecar = w.photos / "IMG_1.CR2.xmp";
    const auto noted = [&] {
        return w.logged([&] {
            w.core->noteDiskChange(sidecar);
            w.advance(2.0);
        });
    };
    lanesWrite(sidecar, "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">A</x:xmpmeta>");
    EXPECT_NE(noted().find("1 foto riallineate"), std::string::npos);
    // "A" and "B" make texts of equal length, and the date is put back after the second write.
    // Size and date then match the first reading, and only the content tells them apart.
    const auto when = fs::last_write_time(sidecar);
    lanesWrite(sidecar, "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">B</x:xmpmeta>");
    fs::last_write_time(sidecar, when);
    const auto log = noted();
    EXPECT_NE(log.find("1 foto riallineate"), std::string::npos) << log;
}

TEST(LibrarySyncCoreNotes, AnAssetAlreadyInTheUserLaneIsNotPromotedAgain) {
    CoreWorld w;
    w.engine->privateEngine = false;
    w.putFolder();
    auto row = w.addRow("a.jpg", CorePending::record);
    const auto facts = fileSizeAndModificationDate(w.photos / "a.jpg");
    // With the file's real size and date in the row, the note about the photo finds nothing
    // changed.
    row.byteSize = facts->byteSize;
    row.fileModifiedAt = facts->modifiedAt;
    ASSERT_TRUE(w.store.upsertAsset(row));
    // The photo enters the lane before the note arrives; true means that this promotion was the
    // one that counted.
    w.onCore([&] { EXPECT_TRUE(w.core->promoteToUserLane(row.assetID)); });
    const auto log = w.logged([&] {
        w.core->noteDiskChange(w.photos / "a.jpg");
        w.advance(2.0);
    });
    EXPECT_NE(log.find("☁️ Sync: 1 avvisi dal disco, niente di nuovo da mandare"),
              std::string::npos)
        << log;
    EXPECT_EQ(w.engine->starts, 0);  // no dispatch
}

// MARK: Folder mosaics

TEST(LibrarySyncCoreMosaics, RequestsForOneFolderAreDebouncedAndEachMosaicReplacesTheLast) {
    // Follows folder previews from request to staged record. A repeated request postpones the
    // copy, unlike disk notes, whose wait runs from the first one.
    CoreWorld w;
    w.putFolder();
    const auto other = UUID::random();
    const auto otherPath = w.photos / "other";
    fs::create_directories(otherPath);
    ASSERT_TRUE(w.store.perform([&](SyncStore::Lite& l) {
        return l.upsertFolder({other, otherPath.string(), "other", "other", ""});
    }));
    lanesWrite(w.scratch / "p1.png", "first");
    lanesWrite(w.scratch / "p2.png", "second");
    w.previews[w.photos.string()] = {w.scratch / "p1.png", 12, 3400};
    // Only a file is given here, without counts. The folder's record then shows -1 for photos and
    // bytes, which keeps unknown apart from an empty folder's 0.
    w.previews[otherPath.string()] = {w.scratch / "p2.png"};

    w.core->requestFolderMosaic(w.photos.string());
    w.advance(1.0);
    w.core->requestFolderMosaic(w.photos.string());
    // Written differently, still its folder.
    w.core->requestFolderMosaic(otherPath.string() + "/./");
    // The clock stands at 2.5 s, two and a half after the first request but only 1.5 after the
    // second, so nothing is staged. At 3.0 s the two seconds since the last request are over.
    w.advance(1.5);
    EXPECT_FALSE(w.core->staging().folder(w.folderID));
    w.advance(0.5);
    const auto folder = w.core->staging().folder(w.folderID);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->photoCount, 12);
    EXPECT_EQ(folder->totalBytes, 3400);
    EXPECT_EQ(folder->displayName, "photos");
    // The copy is named after the folder's id in upper case, so a later mosaic of the same folder
    // lands on the same file.
    auto upper = w.folderID.string();
    std::ranges::transform(upper, upper.begin(), [](unsigned char ch) { return std::toupper(ch); });
    const auto copy = w.scratch / "folder-thumbs" / (upper + ".png");
    EXPECT_EQ(folder->thumbnail->fileURL()->path(), copy.string());
    const auto second = w.core->staging().folder(other);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->photoCount, -1);
    EXPECT_EQ(second->totalBytes, -1);
    EXPECT_EQ(std::ranges::count(w.engine->calls, "folder " + w.folderID.string()), 1);

    // Queued at once (the start-up's backfill) and overwriting the first copy.
    w.previews[w.photos.string()] = {w.scratch / "p2.png", 13, 3500};
    // This path skips the debounce: the new copy and the new count are there as soon as the block
    // returns, without moving the clock.
    w.onCore([&] { w.core->queueFolderMosaic(w.photos.string()); });
    std::ifstream in(copy);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "second");
    EXPECT_EQ(w.core->staging().folder(w.folderID)->photoCount, 13);

    // With sync off, requests are dropped.
    platform::UserDefaults::standard().set(SyncDefaults::enabled.key(), false);
    w.core->requestFolderMosaic(otherPath.string() + "/./");
    // The request is handled while sync is off, and sync is on again before the clock moves. If it
    // had been kept, the folder would be sent a second time; the count of one is the earlier
    // mosaic.
    w.core->queue().sync([] {});
    platform::UserDefaults::standard().set(SyncDefaults::enabled.key(), true);
    w.advance(3.0);
    EXPECT_EQ(std::ranges::count(w.engine->calls, "folder " + other.string()), 1);
}

}  // namespace
}  // namespace quillmarsh
