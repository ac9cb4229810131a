#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "app/log/BufferedLogger.hpp"
#include "app/sync/FileFacts.hpp"
#include "app/sync/IncomingSidecar.hpp"
#include "app/sync/ResetTombstones.hpp"
#include "app/sync/SyncStore.hpp"
#include "app/sync/XMPSyncApplier.hpp"
#include "app/sync/tests/SyncTestSupport.hpp"
#include "app/xmp/XMPNamespaces.hpp"
#include "app/xmp/XMPWriteGuard.hpp"
#include "library-kit/BTSchema.hpp"
#include "library-kit/BTXMPDocument.hpp"
#include "platform/Clock.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;
using librarykit::BTSchema;
using librarykit::BTSyncStoreLite;
using librarykit::BTXMPDocument;
using Scope = platform::cloud::DatabaseScope;

// 2026-03-01T09:05:07Z, the clock of these tests.
const platform::Date incomingNow = platform::Date::fromUnixTime(1'772'355'907.0);
constexpr const char* incomingDateText = "2026-03-01T09:05:07Z";
constexpr const char* incomingLaterText = "2026-03-01T09:05:08Z";
constexpr const char* incomingEarlierText = "2026-02-27T10:00:00Z";

// A sidecar packet; an empty date leaves xmp:ModifyDate out.
std::string incomingPacket(const std::string& date, int rating, double exposure = 0) {
    std::ostringstream out;
    out << "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"" << "http://www.w3.org/1999/02/22-rdf-syntax-ns#"
        << "\"><rdf:Description rdf:about=\"\" xmlns:xmp=\"" << XMPNamespace::xmp
        << "\" xmlns:crs=\"" << XMPNamespace::cameraRaw << "\" xmp:Rating=\"" << rating << "\"";
    if (!date.empty()) out << " xmp:ModifyDate=\"" << date << "\"";
    if (exposure != 0) out << " crs:Exposure2012=\"" << exposure << "\"";
    out << "/></rdf:RDF></x:xmpmeta>";
    return out.str();
}

std::string incomingRead(const fs::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string outcomeKind(const XMPSyncApplier::Outcome& outcome) {
    static constexpr const char* names[] = {"wrote", "keptLocal", "skipped", "failed", "identical"};
    return names[outcome.index()];
}

std::optional<std::string> outcomeConflict(const XMPSyncApplier::Outcome& outcome) {
    if (const auto* w = std::get_if<XMPSyncApplier::Wrote>(&outcome); w && w->conflict)
        return incomingRead(w->conflict->path());
    if (const auto* k = std::get_if<XMPSyncApplier::KeptLocal>(&outcome); k && k->conflict)
        return incomingRead(k->conflict->path());
    return std::nullopt;
}

class IncomingSidecarTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock->setNow(incomingNow);
        platform::Clock::setShared(clock);
        fs::create_directories(root);
        synctest::addFolder(store, folderID, root, zoneName);
    }
    void TearDown() override {
        XMPWriteGuard::resetForTesting();
        platform::Clock::setShared(nullptr);
    }

    XMPSyncApplier::Services services() {
        XMPSyncApplier::Services s;
        s.refreshImage = [this](const platform::URL& url) {
            std::lock_guard guard(lock);
            refreshed.push_back(url.lastPathComponent());
        };
        s.isOpenInEditor = [this](const platform::URL& url) {
            return url.lastPathComponent() == openInEditor;
        };
        auto& p = s.participants;
        p.ownRecordName = [this] { return ownName; };
        p.resolveOwnRecordName = [this] { ++resolveRequests; };
        p.displayName = [](const std::string& user, const std::string&) {
            return user == "_bruno" ? std::string("Bruno") : std::string("Someone");
        };
        p.recordActivity = [this](const SharedFolderActivityEvent& e) { events.push_back(e); };
        p.versions = [this](const platform::URL&) {
            std::vector<ParticipantEdits::HistoryVersion> newestFirst(history.rbegin(),
                                                                      history.rend());
            return newestFirst;
        };
        p.recordVersion =
            [this](const platform::URL&, platform::Date, const cameraraw::DevelopPayload& payload,
                   std::optional<std::string> origin, std::optional<platform::Data> thumbnailPNG) {
                history.push_back({payload, std::move(origin)});
                historyPictures.push_back(std::move(thumbnailPNG));
            };
        p.cachedThumbnail = [](const platform::URL& url) -> std::optional<platform::Data> {
            const auto name = url.lastPathComponent();
            return platform::Data(name.begin(), name.end());
        };
        return s;
    }

    // The photo with a row; `sidecar` on disk as NAME.xmp when given.
    BTSyncStoreLite::AssetRow addPhoto(const std::string& name,
                                       const std::optional<std::string>& sidecar) {
        if (sidecar) std::ofstream(root / (fs::path(name).stem().string() + ".xmp")) << *sidecar;
        auto row = synctest::addPhoto(store, root, name, "pixels of " + name, folderID);
        row.recordChangeTag = "old-tag";
        storeRow(row);
        return row;
    }
    void storeRow(const BTSyncStoreLite::AssetRow& row) { ASSERT_TRUE(store.upsertAsset(row)); }
    BTSyncStoreLite::AssetRow rowOf(const platform::UUID& id) { return **store.asset(id); }

    XMPSyncApplier::Incoming incoming(const BTSyncStoreLite::AssetRow& row, std::string xml) {
        XMPSyncApplier::Incoming in;
        in.assetID = row.assetID;
        in.macRootPath = "/elsewhere";
        in.relativePath = row.relativePath;
        in.fingerprint = row.fingerprint;
        in.changeTag = "new-tag";
        in.writerDevice = "ABCDEF0123456789";
        in.zoneName = zoneName;
        in.xml = std::move(xml);
        return in;
    }
    int conflictCopies(const std::string& stem) {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(root))
            if (entry.path().filename().string().starts_with(stem + ".xmp.conflict-")) ++count;
        return count;
    }
    std::string capturedLog(const std::function<void()>& body) {
        return synctest::capturedLog(body);
    }
    platform::URL urlOf(const std::string& name) {
        return platform::URL::fileURL((root / name).string());
    }

    std::shared_ptr<platform::TestClock> clock = std::make_shared<platform::TestClock>();
    fs::path scratch = platform::testing::makeScratchFolder("incoming");
    fs::path root = scratch / "Pictures";
    std::string zoneName = std::string(BTSchema::libraryZoneName);
    platform::UUID folderID = platform::UUID::random();
    SyncStore store{scratch / "sync", BTSyncStoreLite::Environment::production};

    std::mutex lock;
    std::vector<std::string> refreshed;
    std::string openInEditor;
    std::optional<std::string> ownName = "_me";
    int resolveRequests = 0;
    std::vector<SharedFolderActivityEvent> events;
    std::vector<ParticipantEdits::HistoryVersion> history;  // oldest first
    std::vector<std::optional<platform::Data>> historyPictures;  // beside `history`
};

TEST_F(IncomingSidecarTest, TheDecisionTableOverASidecarFolder) {
    enum class RowDigest { empty, local, remote, other };
    struct Case {
        std::string name;
        std::optional<std::string> local;  // the sidecar on disk
        RowDigest rowDigest;
        std::string remote;
        bool tombstone = false;  // a reset at the clock's now
        bool pendingSidecar = false;
        std::string expected;
        std::optional<std::string> sidecarAfter;  // none: no sidecar on disk
        std::optional<std::string> conflict;      // the copy the outcome names
    };
    const auto localDated = incomingPacket(incomingDateText, 1);
    const auto sameDate = incomingPacket(incomingDateText, 4);
    const auto later = incomingPacket(incomingLaterText, 5);
    const auto earlier = incomingPacket(incomingEarlierText, 2);
    const auto undated = incomingPacket("", 3);
    const auto atTombstone = incomingPacket(incomingDateText, 2);
    const Case cases[] = {
        {"the echo of the row's digest, even when the sidecar differs", localDated,
         RowDigest::remote, later, false, false, "identical", localDated, std::nullopt},
        {"the same text as the local sidecar", later, RowDigest::empty, later, false, false,
         "identical", later, std::nullopt},
        {"equal dates keep the local sidecar", localDated, RowDigest::local, sameDate, false, false,
         "keptLocal", localDated, std::nullopt},
        {"an undated document never replaces a sidecar", localDated, RowDigest::local, undated,
         false, false, "keptLocal", localDated, std::nullopt},
        {"an undated local sidecar gives way to a dated document", undated, RowDigest::local,
         localDated, false, false, "wrote", localDated, std::nullopt},
        {"a later document over an unchanged sidecar: no copy", localDated, RowDigest::local, later,
         false, false, "wrote", later, std::nullopt},
        {"a later document over a diverging sidecar keeps the local text aside", localDated,
         RowDigest::other, later, false, false, "wrote", later, localDated},
        {"an earlier document against a diverging sidecar is itself set aside", localDated,
         RowDigest::other, earlier, false, false, "keptLocal", localDated, earlier},
        {"an earlier document against an unchanged sidecar: no copy", localDated,
         RowDigest::local, earlier, false, false, "keptLocal", localDated, std::nullopt},
        {"a local sidecar makes the tombstone irrelevant", localDated, RowDigest::local, later,
         true, false, "wrote", later, std::nullopt},
        {"no sidecar, nothing remembered: written", std::nullopt, RowDigest::empty, earlier, false,
         false, "wrote", earlier, std::nullopt},
        {"no sidecar while the sidecar's own upload is pending", std::nullopt, RowDigest::empty,
         earlier, false, true, "keptLocal", std::nullopt, std::nullopt},
        {"a sidecar deleted here is not resurrected", std::nullopt, RowDigest::other, later, false,
         false, "keptLocal", std::nullopt, std::nullopt},
        {"a tombstone at the document's date keeps it deleted", std::nullopt, RowDigest::empty,
         atTombstone, true, false, "keptLocal", std::nullopt, std::nullopt},
        {"a document one second after the tombstone is written", std::nullopt, RowDigest::empty,
         later, true, false, "wrote", later, std::nullopt},
        {"an undated document against a tombstone", std::nullopt, RowDigest::empty, undated, true,
         false, "keptLocal", std::nullopt, std::nullopt},
    };
    auto applier = XMPSyncApplier::make(store, services());
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto name = "P" + std::to_string(n++) + ".jpg";
        const auto stem = fs::path(name).stem().string();
        auto row = addPhoto(name, c.local);
        switch (c.rowDigest) {
            case RowDigest::empty: break;
            case RowDigest::local: row.xmpDigest = BTXMPDocument::digest(*c.local); break;
            case RowDigest::remote: row.xmpDigest = BTXMPDocument::digest(c.remote); break;
            case RowDigest::other: row.xmpDigest = BTXMPDocument::digest("what was synced"); break;
        }
        if (c.pendingSidecar) row.pendingMask = 8;
        storeRow(row);
        if (c.tombstone) XMPSyncApplier::recordResetTombstone(urlOf(name));

        const auto outcome = applier->apply(incoming(row, c.remote));
        EXPECT_EQ(outcomeKind(outcome), c.expected);
        const auto sidecar = root / (stem + ".xmp");
        if (c.sidecarAfter)
            EXPECT_EQ(incomingRead(sidecar), *c.sidecarAfter);
        else
            EXPECT_FALSE(fs::exists(sidecar));
        EXPECT_EQ(outcomeConflict(outcome), c.conflict);
        EXPECT_EQ(conflictCopies(stem), c.conflict ? 1 : 0);

        const auto after = rowOf(row.assetID);
        if (c.expected == "wrote") {
            EXPECT_EQ(std::get<XMPSyncApplier::Wrote>(outcome).assetID, row.assetID);
            EXPECT_EQ(after.xmpDigest, BTXMPDocument::digest(c.remote));
            EXPECT_EQ(after.xmpModifiedAt, BTXMPDocument::modifyDate(c.remote));
            EXPECT_EQ(after.recordChangeTag, "new-tag");
            EXPECT_EQ(after.pendingMask, row.pendingMask | 3);
            EXPECT_EQ(after.thumbTiersUploaded, 0);
            EXPECT_FALSE(XMPSyncApplier::resetTombstone(urlOf(name)));
        } else {
            EXPECT_EQ(after, row);
            EXPECT_EQ(XMPSyncApplier::resetTombstone(urlOf(name)).has_value(), c.tombstone);
        }
        XMPSyncApplier::clearResetTombstone(urlOf(name));
    }
}

TEST_F(IncomingSidecarTest, ConflictCopiesAreNeverMadeTwiceAndNeverOverwriteEachOther) {
    const auto image = urlOf("IMG_0042.jpg");
    std::ofstream(root / "IMG_0042.jpg") << "x";
    const auto first = IncomingSidecar::saveConflictCopy("one", image);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->lastPathComponent(), "IMG_0042.xmp.conflict-2026-03-01T09-05-07Z");
    EXPECT_FALSE(IncomingSidecar::saveConflictCopy("one", image)) << "that text is set aside";
    // Another loser within the same second gets its own name.
    const auto second = IncomingSidecar::saveConflictCopy("two", image);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->lastPathComponent(), "IMG_0042.xmp.conflict-2026-03-01T09-05-07Z-2");
    EXPECT_EQ(incomingRead(first->path()), "one");
    EXPECT_EQ(incomingRead(second->path()), "two");
    EXPECT_EQ(conflictCopies("IMG_0042"), 2);
    for (const auto& entry : fs::directory_iterator(root))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();

    // The same losing document arriving again adds no copy.
    auto row = addPhoto("Q.jpg", incomingPacket(incomingDateText, 1));
    row.xmpDigest = BTXMPDocument::digest("synced before");
    storeRow(row);
    auto applier = XMPSyncApplier::make(store, services());
    const auto loser = incomingPacket(incomingEarlierText, 3);
    EXPECT_TRUE(outcomeConflict(applier->apply(incoming(row, loser))));
    EXPECT_FALSE(outcomeConflict(applier->apply(incoming(row, loser))));
    EXPECT_EQ(conflictCopies("Q"), 1);
}

TEST_F(IncomingSidecarTest, RatingsReadAsSignedIntegers) {
    const std::pair<std::string, std::int64_t> cases[] = {
        {"<rdf:Description xmp:Rating=\" 4\n\"/>", 4},
        {"<rdf:Description xmp:Rating=\"-1\"/>", -1},
        {"<rdf:Description xmp:Rating=\"+7\"/>", 7},
        {"<rdf:Description xmp:Rating=\"3.5\"/>", 0},
        {"<rdf:Description xmp:Rating=\"++2\"/>", 0},
        {"<rdf:Description xmp:Label=\"Red\"/>", 0},
    };
    for (const auto& [packet, rating] : cases)
        EXPECT_EQ(IncomingSidecar::rating(packet), rating) << packet;
}

TEST_F(IncomingSidecarTest, AJpegWithoutSidecarSkipsItsRawTwinsDocument) {
    const auto document = incomingPacket(incomingDateText, 2);
    std::ofstream(root / "IMG_7.CR2") << "raw";
    std::ofstream(root / "IMG_7.xmp") << document;
    const auto row = addPhoto("IMG_7.JPG", std::nullopt);
    auto applier = XMPSyncApplier::make(store, services());
    const auto log = capturedLog([&] {
        EXPECT_EQ(outcomeKind(applier->apply(incoming(row, document))), "identical");
    });
    EXPECT_NE(log.find("del RAW gemello IMG_7.CR2, non suo"), std::string::npos) << log;
    EXPECT_FALSE(IncomingSidecar::rawTwinURL(urlOf("IMG_7.CR2")));
    // A twin whose document differs changes nothing: the JPEG gets its own.
    EXPECT_EQ(outcomeKind(applier->apply(incoming(row, incomingPacket(incomingLaterText, 1)))),
              "wrote");
    EXPECT_TRUE(fs::exists(root / "IMG_7.JPG.xmp"));
}

TEST_F(IncomingSidecarTest, FailuresLeaveTheRowAndTheFilesAsTheyWere) {
    auto applier = XMPSyncApplier::make(store, services());
    const auto remote = incomingPacket(incomingLaterText, 5);

    // A write that fails puts the row back.
    auto row = addPhoto("blocked.jpg", std::nullopt);
    row.pendingMask = 16;
    storeRow(row);
    fs::create_directories(root / "blocked.xmp");
    auto outcome = applier->apply(incoming(row, remote));
    ASSERT_EQ(outcomeKind(outcome), "failed");
    EXPECT_NE(std::get<XMPSyncApplier::Failed>(outcome).reason.find("blocked.jpg: sidecar non scritto — "),
              std::string::npos);
    EXPECT_EQ(rowOf(row.assetID), row);

    // A read-only share is refused before anything changes.
    const auto guarded = addPhoto("guarded.jpg", std::nullopt);
    XMPWriteGuard::setReadOnlyRoots({root.string()});
    outcome = applier->apply(incoming(guarded, remote));
    EXPECT_EQ(outcomeKind(outcome), "failed");
    EXPECT_FALSE(fs::exists(root / "guarded.xmp"));
    EXPECT_EQ(rowOf(guarded.assetID), guarded);
    // Nor does a losing side get a copy there.
    auto diverged = addPhoto("diverged.jpg", incomingPacket(incomingDateText, 1));
    diverged.xmpDigest = BTXMPDocument::digest("synced before");
    storeRow(diverged);
    EXPECT_EQ(outcomeKind(applier->apply(incoming(diverged, remote))), "failed");
    EXPECT_EQ(outcomeKind(applier->apply(incoming(diverged, incomingPacket(incomingEarlierText, 2)))),
              "keptLocal");
    EXPECT_EQ(conflictCopies("diverged"), 0);
    XMPWriteGuard::resetForTesting();

    // A file the browser does not show gets no sidecar from a record.
    const auto text = addPhoto("notes.txt", std::nullopt);
    EXPECT_EQ(outcomeKind(applier->apply(incoming(text, remote))), "failed");
    EXPECT_FALSE(fs::exists(root / "notes.xmp"));
    // Nor does the name of the file a record reaches leave its log line.
    const auto forged = addPhoto("notes\n☁️ Sync ↓: forged.txt", std::nullopt);
    EXPECT_EQ(std::get<XMPSyncApplier::Failed>(applier->apply(incoming(forged, remote))).reason,
              "notes\\n☁️ Sync ↓: forged.txt: sidecar non scritto — non e' un'immagine "
              "sfogliabile");

    // No document, or no photo here.
    EXPECT_EQ(std::get<XMPSyncApplier::Skipped>(applier->apply(incoming(row, ""))).reason,
              "blocked.jpg: il record non porta nessun documento XMP");
    auto absent = incoming(row, remote);
    absent.assetID = platform::UUID::random();
    absent.fingerprint.clear();
    absent.relativePath = "gone.jpg";
    EXPECT_EQ(std::get<XMPSyncApplier::Skipped>(applier->apply(absent)).reason,
              "gone.jpg non e' su questo Mac");
    // A record's path stays on its log line, whatever it holds.
    absent.relativePath = "gone\n☁️ Sync ↓: forged.jpg";
    EXPECT_EQ(std::get<XMPSyncApplier::Skipped>(applier->apply(absent)).reason,
              "gone\\n☁️ Sync ↓: forged.jpg non e' su questo Mac");
    EXPECT_EQ(std::get<XMPSyncApplier::Skipped>(applier->apply(incoming(row, ""))).reason,
              "blocked.jpg: il record non porta nessun documento XMP");
}

TEST_F(IncomingSidecarTest, APacketFileOverTheBoundIsSkippedUnread) {
    const auto row = addPhoto("big.jpg", std::nullopt);
    auto in = incoming(row, "");
    in.xmpAsset = platform::cloud::Asset::server(
        platform::cloud::Environment::production, "_owner",
        {std::string(64, 'a'), BTXMPDocument::maximumPacketSize + 1}, nullptr);
    auto applier = XMPSyncApplier::make(store, services());
    const auto outcome = applier->apply(in);
    ASSERT_EQ(outcomeKind(outcome), "skipped");
    EXPECT_NE(std::get<XMPSyncApplier::Skipped>(outcome).reason.find("supera 64 MB"),
              std::string::npos);

    // A packet file within the bound is read and applied.
    const auto file = scratch / "packet.xmp";
    std::ofstream(file) << incomingPacket(incomingDateText, 2);
    in.xmpAsset = platform::cloud::Asset(file);
    EXPECT_EQ(outcomeKind(applier->apply(in)), "wrote");
    EXPECT_EQ(incomingRead(root / "big.xmp"), incomingPacket(incomingDateText, 2));
}

TEST_F(IncomingSidecarTest, TheBatchPassCountsLogsAndRefreshesWhatItWrote) {
    auto applier = XMPSyncApplier::make(store, services());
    std::vector<platform::UUID> needsUpload;
    applier->onNeedsUpload = [&](const platform::UUID& id) { needsUpload.push_back(id); };

    const auto written = addPhoto("written.jpg", std::nullopt);
    auto echo = addPhoto("echo.jpg", std::nullopt);
    const auto echoed = incomingPacket(incomingDateText, 1);
    echo.xmpDigest = BTXMPDocument::digest(echoed);
    storeRow(echo);
    auto kept = addPhoto("kept.jpg", incomingPacket(incomingLaterText, 1));
    kept.xmpDigest = BTXMPDocument::digest(incomingPacket(incomingLaterText, 1));
    storeRow(kept);
    // A photo without a row, found by its writer's place and content.
    std::ofstream(root / "loose.jpg") << "loose pixels";
    XMPSyncApplier::Incoming loose;
    loose.assetID = platform::UUID::random();
    loose.macRootPath = root.string();
    loose.relativePath = "loose.jpg";
    loose.fingerprint = *contentFingerprint(root / "loose.jpg", 12);
    loose.zoneName = zoneName;
    loose.xml = incomingPacket(incomingDateText, 4);
    auto blocked = addPhoto("blocked.jpg", std::nullopt);
    fs::create_directories(root / "blocked.xmp");
    openInEditor = "written.jpg";

    const auto log = capturedLog([&] {
        applier->applyIncoming({incoming(written, incomingPacket(incomingDateText, 3)),
                                incoming(echo, echoed),
                                incoming(kept, incomingPacket(incomingEarlierText, 2)), loose,
                                incoming(blocked, incomingPacket(incomingDateText, 2)),
                                incoming(written, "")},
                               Scope::privateDatabase);
    });
    EXPECT_NE(log.find("☁️ Sync ↓: 6 record dal database privato — 2 sidecar aggiornati, 1 gia' "
                       "allineati, 1 tenuti locali, 2 saltati"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("↩️ sync echo skipped: echo.jpg"), std::string::npos);
    EXPECT_NE(log.find("☁️ Sync ↓: kept.jpg — tengo la copia locale"), std::string::npos);
    EXPECT_NE(log.find("written.jpg e' aperto nell'editor RAW — scrivo lo stesso"),
              std::string::npos);
    EXPECT_NE(log.find("(rating 3, xmp:ModifyDate 2026-03-01T09:05:07Z, scritto da ABCDEF01)"),
              std::string::npos);
    EXPECT_NE(log.find("loose.jpg non ha una riga nel database locale (cartella mai iscritta)"),
              std::string::npos);
    EXPECT_NE(log.find("☁️ Sync ↓: record saltato — written.jpg: il record non porta"),
              std::string::npos);
    EXPECT_EQ(incomingRead(root / "loose.xmp"), incomingPacket(incomingDateText, 4));
    EXPECT_EQ(needsUpload, std::vector<platform::UUID>{written.assetID});
    EXPECT_EQ(refreshed, (std::vector<std::string>{"written.jpg", "loose.jpg"}));
}

TEST_F(IncomingSidecarTest, ParticipantsEditsLeaveHistoryAndActivity) {
    zoneName = "shared-" + platform::UUID::random().string();
    ASSERT_TRUE(BTSchema::isSharedFolderZoneName(zoneName));
    folderID = platform::UUID::random();
    SetUp();  // a folder row of the same place in the shared-folder zone
    auto applier = XMPSyncApplier::make(store, services());
    const auto ownSettings = incomingPacket(incomingDateText, 1, 0.5);
    const auto byBruno = [&](const BTSyncStoreLite::AssetRow& row, std::string xml) {
        auto in = incoming(row, std::move(xml));
        in.modifiedBy = "_bruno";
        return in;
    };

    // Only the rating changed: an event, no version.
    auto rated = addPhoto("rated.jpg", ownSettings);
    rated.xmpDigest = BTXMPDocument::digest(ownSettings);
    storeRow(rated);
    EXPECT_EQ(outcomeKind(applier->apply(byBruno(rated, incomingPacket(incomingLaterText, 4, 0.5)))),
              "wrote");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, SharedFolderActivityEvent::Kind::applied);
    EXPECT_EQ(events[0].person, "Bruno");
    EXPECT_EQ(events[0].fileName, "rated.jpg");
    EXPECT_EQ(events[0].folderName, "Pictures");
    EXPECT_FALSE(events[0].inHistory);
    EXPECT_TRUE(history.empty());

    // New develop settings: the owner's previous ones become a version, once.
    auto developed = addPhoto("developed.jpg", ownSettings);
    developed.xmpDigest = BTXMPDocument::digest(ownSettings);
    storeRow(developed);
    EXPECT_EQ(outcomeKind(applier->apply(
                  byBruno(developed, incomingPacket(incomingLaterText, 1, 1.5)))),
              "wrote");
    ASSERT_EQ(history.size(), 1u);
    EXPECT_FALSE(history[0].origin);
    EXPECT_FALSE(cameraraw::DevelopPayload::differs(
        history[0].payload, ParticipantEdits::developPayload(ownSettings)));
    EXPECT_TRUE(events.back().inHistory);
    const std::string picture = "developed.jpg";  // what the cache port gives for it
    EXPECT_EQ(historyPictures[0], platform::Data(picture.begin(), picture.end()))
        << "the owner's version keeps the cache's picture from before the write";
    auto again = addPhoto("again.jpg", ownSettings);
    again.xmpDigest = BTXMPDocument::digest(ownSettings);
    storeRow(again);
    applier->apply(byBruno(again, incomingPacket(incomingLaterText, 1, 2.5)));
    EXPECT_EQ(history.size(), 1u) << "an equal own version exists";
    EXPECT_FALSE(events.back().inHistory);

    // The owner's copy stays: the participant's version is kept once.
    history.clear();
    historyPictures.clear();
    events.clear();
    auto stays = addPhoto("stays.jpg", ownSettings);
    stays.xmpDigest = BTXMPDocument::digest("synced before");
    storeRow(stays);
    const auto older = incomingPacket(incomingEarlierText, 2, -1);
    applier->apply(byBruno(stays, older));
    applier->apply(byBruno(stays, older));
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].origin, "Bruno");
    EXPECT_FALSE(historyPictures[0]) << "a participant's version has no picture";
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, SharedFolderActivityEvent::Kind::setAside);
    EXPECT_TRUE(events[0].inHistory);
    EXPECT_EQ(events[0].revealURL->lastPathComponent().substr(0, 20), "stays.xmp.conflict-2");
    EXPECT_FALSE(events[1].inHistory);
    EXPECT_EQ(events[1].revealURL, urlOf("stays.jpg")) << "no second copy";

    // The user's own edits take no part; an unresolved own name asks for it.
    events.clear();
    auto own = addPhoto("own.jpg", std::nullopt);
    auto mine = incoming(own, incomingPacket(incomingDateText, 3));
    mine.modifiedBy = "_me";
    applier->apply(mine);
    EXPECT_TRUE(events.empty());
    ownName.reset();
    auto stranger = addPhoto("stranger.jpg", std::nullopt);
    auto unknown = incoming(stranger, incomingPacket(incomingDateText, 3));
    unknown.modifiedBy = "_unknown";
    applier->apply(unknown);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].person, "Someone");
    EXPECT_EQ(resolveRequests, 1);
}

TEST_F(IncomingSidecarTest, TheLibraryZoneRecordsNoParticipantEdits) {
    auto applier = XMPSyncApplier::make(store, services());
    const auto row = addPhoto("mine.jpg", std::nullopt);
    auto in = incoming(row, incomingPacket(incomingDateText, 3, 1.0));
    in.modifiedBy = "_bruno";
    EXPECT_EQ(outcomeKind(applier->apply(in)), "wrote");
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(history.empty());
}

}  // namespace
}  // namespace quillmarsh
