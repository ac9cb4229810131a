/*
 * Checks the sync object apart from scans and uploads: construction and its refusals, the engine's
 * configuration, settings, path rules, stored lists, the trash, files referenced outside the
 * folder and the delivery of callbacks. frame.open() builds the sync on the frame's folders and
 * store, and frame.sync.reset() ends it before the same store is opened again. Tests of refused
 * construction call SuiteDocumentSync::make themselves and look at the error. Steps run on a work
 * queue and application handlers on a callback queue, so a test waits with an empty synchronous
 * step before it reads what a handler collected.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <stdexcept>
#include <variant>

#include "platform/Bookmark.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "suite-sync-documents/SuiteDocumentSync.hpp"
#include "suite-sync-documents/SuiteDocumentTag.hpp"
#include "suite-sync-documents/tests/SuiteDocumentSyncFrame.hpp"
#include "suite-sync-documents/tests/SuiteTestFiles.hpp"

namespace suitesyncdocuments {
namespace {

namespace fs = std::filesystem;
using testing::SyncFrame;
using SyncRow = SuiteDocumentStore::DocumentRow;

// The mask keeps the setuid, setgid and sticky bits along with the permissions, so a stray special
// bit also fails the comparison with 0700. If stat fails, the zeroed struct yields mode 0, which
// equals no expected mode.
mode_t syncFolderMode(const fs::path& folder) {
    struct stat info {};
    EXPECT_EQ(::stat(folder.c_str(), &info), 0) << folder;
    return info.st_mode & 07777;
}

// The folders exist before the sync is made, with whatever mode the writes gave them, so this
// shows that construction also restricts folders it finds and not just those it creates.
TEST(SuiteDocumentSyncFrame, ConstructionMakesPrivateFoldersEmptiesIncomingAndKeepsTheDeviceID) {
    SyncFrame frame;
    const fs::path support = frame.root / "Support" / "SuiteSync-quill";
    testfiles::write(support / "incoming" / "left-over", "x");
    testfiles::write(support / "incoming" / "dir" / "deep", "x");
    testfiles::write(support / "outbox" / "kept", "x");
    testfiles::write(support / "thumbs" / "kept.png", "x");

    auto& sync = frame.open();
    for (const char* sub : {"", "outbox", "thumbs", "incoming"})
        EXPECT_EQ(syncFolderMode(support / sub), 0700u) << sub;
    // Incoming is cleared with its nested folders, while the files in outbox and thumbs have to
    // survive a restart.
    EXPECT_TRUE(fs::is_empty(support / "incoming"));
    EXPECT_TRUE(fs::exists(support / "outbox" / "kept"));
    EXPECT_TRUE(fs::exists(support / "thumbs" / "kept.png"));
    EXPECT_EQ(sync.outboxDirectory(), support / "outbox");
    // The fallback trash lies inside the documents folder, but under a dot name that the folder
    // listing passes over, so trashed files do not turn up again as documents.
    EXPECT_EQ(sync.fallbackTrashDirectory(), frame.documents / ".Trash");
    EXPECT_EQ(sync.deviceName(), "Desk");
    EXPECT_EQ(sync.platform(), SuitePlatform::Linux);
    EXPECT_EQ(sync.appBuild(), QM_VERSION);
    EXPECT_EQ(sync.metadataZoneID().zoneName, "SuiteDocs-quill");
    EXPECT_EQ(sync.bytesZoneID().zoneName, "SuiteDocs-quill-bytes");

    const std::string deviceID = sync.deviceID();
    EXPECT_TRUE(platform::UUID::parse(deviceID));
    EXPECT_EQ(sync.store().metaString("deviceID"), deviceID);
    // The first sync has to end before the second opens the same store. The equal ID then comes
    // from the store file, and once that file is deleted a new ID is made.
    frame.sync.reset();
    EXPECT_EQ(frame.open().deviceID(), deviceID);

    frame.sync.reset();
    fs::remove(frame.storeFile);
    EXPECT_NE(frame.open().deviceID(), deviceID);
}

// Descriptions and contents live in two zones, and the engine fetches the first only, so learning
// about a document does not bring its content down with it.
TEST(SuiteDocumentSyncFrame, TheEngineFetchesOnlyTheDescriptionZone) {
    SyncFrame frame;
    frame.open();
    const auto& configuration = frame.engine->configuration();
    EXPECT_EQ(configuration.fetchScope,
              suitesynccore::SyncFetchScope::only({SuiteDocsSchema::zoneID("quill")}));
    EXPECT_EQ(configuration.excludedZoneIDs,
              std::set<RecordZoneID>{SuiteDocsSchema::bytesZoneID("quill")});
    // Exclusion reaches further than the set above: SuiteDocs-other-bytes is not in it and is
    // excluded all the same, while SuiteDocs-other is not. That is also why the key notes-bytes is
    // refused further down: its description zone would be called SuiteDocs-notes-bytes, the name
    // of the content zone for the key notes.
    for (const auto& [name, excluded] :
         std::vector<std::pair<std::string, bool>>{{"SuiteDocs-quill-bytes", true},
                                                   {"SuiteDocs-other-bytes", true},
                                                   {"SuiteDocs-quill", false},
                                                   {"SuiteDocs-other", false}})
        EXPECT_EQ(configuration.excludesZoneNamed(name), excluded) << name;
    EXPECT_FALSE(configuration.usesSharedDatabase);
    EXPECT_EQ(configuration.privateStateKey, "engineState");
    EXPECT_EQ(configuration.sharedStateKey, "sharedEngineState");
    EXPECT_TRUE(configuration.automaticallySync);
    EXPECT_EQ(configuration.schemaGate.strippableRecordTypes,
              (std::set<std::string>{"SDDocument", "SDDocumentBytes"}));
    EXPECT_TRUE(configuration.schemaGate.fieldGroups.empty());
    EXPECT_EQ(configuration.logPrefix, "☁️ SuiteSync[quill]");
    EXPECT_EQ(frame.engine->periodicFetchInterval(), 60);
    // Opening the sync sets the engine up without starting it; start is a separate call.
    EXPECT_EQ(frame.engine->starts, 0);
}

// The key becomes part of the support folder's name and of both zone names, so it has to work as a
// single path component. A refused key must leave neither a folder nor an engine behind.
TEST(SuiteDocumentSyncFrame,
     ApplicationKeysThatCannotNameFoldersOrZonesAreRefusedBeforeAnythingIsMade) {
    struct KeyCase {
        std::string key;
        bool accepted;
    };
    // Odd but workable keys pass, such as one with a tab or one of 65 characters. The key with a
    // NUL gives its length, 3 + 1 + 3 = 7, because a string built from the bare literal would end
    // at the NUL and test the plain key nul instead.
    const std::vector<KeyCase> cases{
        {"quill", true},
        {"Quill.marsh_2-x", true},
        {std::string(65, 'k'), true},
        {"with space", true},
        {"caf\xc3\xa9", true},
        {"tab\tkey", true},
        {"..x", true},
        {"", false},
        {"a/b", false},
        {".", false},
        {"..", false},
        {std::string("nul\0key", 7), false},
        {"notes-bytes", false},
    };
    for (const auto& [key, accepted] : cases) {
        // A frame for each key, so that folders made for an accepted key cannot be mistaken for
        // traces of a refused one.
        SyncFrame frame;
        auto made = SuiteDocumentSync::make(frame.options(key));
        EXPECT_EQ(made.has_value(), accepted) << key;
        if (accepted) continue;
        EXPECT_EQ(made.error().kind, SuiteDocumentSync::CreationError::Kind::invalidAppKey);
        EXPECT_FALSE(fs::exists(frame.root / "Support")) << key;
        EXPECT_EQ(frame.engine, nullptr);
    }
}

TEST(SuiteDocumentSyncFrame, AFolderThatCannotBeMadeEndsConstruction) {
    SyncFrame frame;
    // A plain file in the folder's place makes the creation fail for every user, which permission
    // bits would not do for root.
    testfiles::write(frame.root / "Support", "a file where the support folder goes");
    auto made = SuiteDocumentSync::make(frame.options());
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().kind, SuiteDocumentSync::CreationError::Kind::folder);
    EXPECT_NE(made.error().description().find("Support"), std::string::npos);
}

// The extension is compared without regard to case, and a file with an unknown extension, or none,
// gets an empty type instead of a general one.
TEST(SuiteDocumentSyncFrame, DefaultContentTypesAndDeviceNames) {
    for (const auto& [file, type] : std::vector<std::pair<std::string, std::string>>{
             {"a.svg", "public.svg-image"},
             {"A.SVG", "public.svg-image"},
             {"b.svgz", "public.svg-image"},
             {"Photo.JPEG", "public.jpeg"},
             {"x.jpg", "public.jpeg"},
             {"layout.idml", "com.adobe.indesign-idml-package"},
             {"t.TIF", "public.tiff"},
             {"p.psd", "com.adobe.photoshop-image"},
             {"notes.txt", ""},
             {"README", ""}})
        EXPECT_EQ(SuiteDocumentSync::defaultContentType(file), type) << file;

    // The first name wins, then the second, then the word Linux. An empty first name counts as
    // absent.
    EXPECT_EQ(SuiteDocumentSync::hostDeviceName("Studio Desk", "studio"), "Studio Desk");
    EXPECT_EQ(SuiteDocumentSync::hostDeviceName("", "studio"), "studio");
    EXPECT_EQ(SuiteDocumentSync::hostDeviceName(std::nullopt, std::nullopt), "Linux");
    EXPECT_FALSE(SuiteDocumentSync::systemDeviceName().empty());
}

TEST(SuiteDocumentSyncFrame, SettingsAreKeptWhereTheyBelong) {
    SyncFrame frame;
    auto& sync = frame.open();
    EXPECT_EQ(sync.autoDownloadThreshold(), 20'000'000);
    // Zero is a threshold in its own right and must not be read as unset, which would bring the
    // default of 20'000'000 back.
    sync.setAutoDownloadThreshold(0);
    EXPECT_EQ(sync.autoDownloadThreshold(), 0);
    EXPECT_FALSE(sync.syncAll());
    sync.setSyncAll(true);
    EXPECT_EQ(sync.store().metaString("syncAll"), "1");
    EXPECT_TRUE(sync.syncAll());
    sync.setSyncAll(false);
    // Switching off writes a 0 and does not remove the entry.
    EXPECT_EQ(sync.store().metaString("syncAll"), "0");
    sync.setPeriodicFetchInterval(5);
    EXPECT_EQ(frame.engine->periodicFetchInterval(), 5);
    EXPECT_EQ(sync.contentType("x.png"), "public.png");
}

// A path counts as inside by where it really leads, not by how it is spelled. LinkToDocs lies
// outside but leads in, so its files are accepted; Escape lies in the folder but leads out, so its
// file is refused.
TEST(SuiteDocumentSyncRoutines, RelativePathsStayInsideTheDocumentsFolder) {
    SyncFrame frame;
    auto& sync = frame.open();
    testfiles::write(frame.documents / "Plans" / "Logo.svg", "svg");
    testfiles::write(frame.root / "Docs2" / "x.svg", "svg");
    testfiles::write(frame.root / "Elsewhere" / "y.svg", "svg");
    fs::create_directory_symlink(frame.documents, frame.root / "LinkToDocs");
    fs::create_directory_symlink(frame.root / "Elsewhere", frame.documents / "Escape");

    EXPECT_EQ(sync.relativePath(frame.documents / "Plans" / "Logo.svg"), "Plans/Logo.svg");
    EXPECT_EQ(sync.relativePath(frame.root / "LinkToDocs" / "Plans" / "Logo.svg"),
              "Plans/Logo.svg");
    // New.svg does not exist, so a path must also resolve for a file that is yet to be made. Plans
    // and the dot-dot cancel each other out.
    EXPECT_EQ(sync.relativePath(frame.documents / "Plans" / ".." / "New.svg"), "New.svg");
    // The folder is not a file of its own, with or without a trailing separator.
    EXPECT_EQ(sync.relativePath(frame.documents), std::nullopt);
    EXPECT_EQ(sync.relativePath(frame.documents / ""), std::nullopt);
    EXPECT_EQ(sync.relativePath(frame.root / "Docs2" / "x.svg"), std::nullopt);
    EXPECT_EQ(sync.relativePath(frame.documents / "Escape" / "y.svg"), std::nullopt);
    EXPECT_EQ(sync.relativePath(frame.documents / ".." / "Docs2" / "x.svg"), std::nullopt);
}

// Turns any text into a path that cannot climb out of the folder. Pieces that are empty, begin
// with a dot or contain a NUL are dropped, and the others keep their order. Dot-dot is removed and
// never applied, so a/../../../etc/passwd becomes a/etc/passwd.
TEST(SuiteDocumentSyncRoutines, SafeRelativePaths) {
    struct SafePathCase {
        std::string path;
        std::string fallback;
        std::string expected;
    };
    // In /./../ no piece survives, so the fallback steps in; it must be one name, hence
    // Report/2024 turns into Report-2024. A fallback that is itself empty or made of dots ends as
    // Document. A NUL costs a path its whole piece but a fallback just that character, while other
    // control characters stay in both.
    const std::vector<SafePathCase> cases{
        {"a//b/./c", "n", "a/b/c"},
        {"../x", "n", "x"},
        {".hidden/file", "n", "file"},
        {"dir/.DS_Store", "n", "dir"},
        {"/abs/path.svg", "n", "abs/path.svg"},
        {"a/../../../etc/passwd", "n", "a/etc/passwd"},
        {"odd\x01piece/doc.svg", "n", "odd\x01piece/doc.svg"},
        {std::string("nul\0piece/doc.svg", 17), "n", "doc.svg"},
        {"/./../", "Report/2024", "Report-2024"},
        {"", "", "Document"},
        {"..", "..", "Document"},
        {"", ".", "Document"},
        {"", "line\nbreak", "line\nbreak"},
        {"", std::string("nul\0name", 8), "nulname"},
    };
    for (const auto& [path, fallback, expected] : cases)
        EXPECT_EQ(SuiteDocumentSync::safeRelativePath(path, fallback), expected) << path;
}

// A path is free for a document when nothing holds it, or when the file and the row there are that
// document's own.
TEST(SuiteDocumentSyncRoutines, FreePathsHonourTagsAndRows) {
    SyncFrame frame;
    auto& sync = frame.open();
    const auto mine = platform::UUID::random();
    const auto other = platform::UUID::random();

    EXPECT_TRUE(sync.isPathFree("Nothing.svg", mine));

    // A file without a tag belongs to no known document, so it blocks the path for everyone.
    testfiles::write(frame.documents / "Untagged.svg", "x");
    EXPECT_FALSE(sync.isPathFree("Untagged.svg", mine));

    testfiles::write(frame.documents / "Mine.svg", "x");
    SuiteDocumentTag::write(mine, frame.documents / "Mine.svg");
    frame.addRow("Mine.svg", mine);
    EXPECT_TRUE(sync.isPathFree("Mine.svg", mine));
    EXPECT_FALSE(sync.isPathFree("Mine.svg", other));

    frame.addRow("Plans/Logo.svg", other);
    frame.addRow("Plans/Logo 2.svg", platform::UUID::random());
    frame.addRow("Plans/Logo 3.svg", platform::UUID::random());
    // The plain name, 2 and 3 are taken, so mine gets 4, placed before the extension. The owner of
    // the row gets its path back unchanged, and README, having no extension, takes the number at
    // its end.
    EXPECT_EQ(sync.uniqueRelativePath("Plans/Logo.svg", mine), "Plans/Logo 4.svg");
    EXPECT_EQ(sync.uniqueRelativePath("Plans/Logo.svg", other), "Plans/Logo.svg");
    frame.addRow("README", other);
    EXPECT_EQ(sync.uniqueRelativePath("README", mine), "README 2");
}

// The raw list returns its entries just as they were stored, while heldRemoteDeletions passes over
// those that are not UUIDs, so one bad entry does not cost the others.
TEST(SuiteDocumentSyncRoutines, StoredListsReadLenientlyAndNeverStoreEmpty) {
    SyncFrame frame;
    auto& sync = frame.open();
    const auto a = platform::UUID::random();
    const auto b = platform::UUID::random();
    const std::string aText = SuiteDocsSchema::idText(a);
    const std::string bText = SuiteDocsSchema::idText(b);

    sync.setStringList({aText, "not a uuid", bText}, "heldRemoteDeletions");
    EXPECT_EQ(sync.stringList("heldRemoteDeletions"),
              (std::vector<std::string>{aText, "not a uuid", bText}));
    EXPECT_EQ(sync.heldRemoteDeletions(), (std::vector<platform::UUID>{a, b}));

    // An empty list removes the entry from the store. The outer result shows that the read worked,
    // the inner optional that nothing is stored.
    sync.setStringList({}, "heldRemoteDeletions");
    const auto held = sync.store().meta("heldRemoteDeletions");
    ASSERT_TRUE(held);
    EXPECT_FALSE(held->has_value());
    EXPECT_TRUE(sync.heldRemoteDeletions().empty());

    // Broken JSON, an object, a mixed array and a bare string all read as an empty list. The mixed
    // array is dropped whole; its valid x is not kept.
    for (const std::string damaged : {"{", "{\"a\":1}", "[\"x\", 2]", "\"text\""}) {
        ASSERT_TRUE(sync.store().setMeta(platform::Data(damaged.begin(), damaged.end()), "list"));
        EXPECT_TRUE(sync.stringList("list").empty()) << damaged;
    }
}

// One path leaves the folder through a link, the other by dot-dot. Both lead to a file that
// exists, so the refusal cannot come from a missing file, and its content is read again because
// the error alone would not prove that it stayed in place.
TEST(SuiteDocumentSyncRoutines, TrashNeverReachesOutsideTheDocumentsFolder) {
    SyncFrame frame;
    auto& sync = frame.open();
    testfiles::write(frame.documents / "Old.svg", "old");
    testfiles::write(frame.root / "Outside" / "secret.svg", "keep me");
    fs::create_directory_symlink(frame.root / "Outside", frame.documents / "Link");

    SyncRow row;
    row.docID = platform::UUID::random();
    for (const std::string hostile : {"Link/secret.svg", "../Outside/secret.svg"}) {
        row.relativePath = hostile;
        auto trashed = sync.trashLocalFile(row);
        EXPECT_FALSE(trashed) << hostile;
    }
    EXPECT_EQ(testfiles::read(frame.root / "Outside" / "secret.svg"), "keep me");

    // The same row with a path inside the folder goes through. The result is the place where the
    // file now lies.
    row.relativePath = "Old.svg";
    auto trashed = sync.trashLocalFile(row);
    ASSERT_TRUE(trashed) << trashed.error().description();
    EXPECT_FALSE(fs::exists(frame.documents / "Old.svg"));
    EXPECT_EQ(testfiles::read(*trashed), "old");
}

// A referencedPath takes precedence over relativePath, so location gives the file outside the
// folder and not Poster.svg under documents.
TEST(SuiteDocumentSyncRoutines, ReferencedFilesAreFoundAtTheirPathOrThroughTheirBookmark) {
    SyncFrame frame;
    auto& sync = frame.open();
    const fs::path outside = frame.root / "Projects" / "Poster.svg";
    testfiles::write(outside, "poster");

    SyncRow row;
    row.docID = platform::UUID::random();
    row.relativePath = "Poster.svg";
    row.referencedPath = outside.string();
    EXPECT_EQ(sync.location(row), outside);
    EXPECT_TRUE(sync.localFileExists(row));
    // The checks above ran on the path alone; the bookmark is added for the calls that follow.
    auto bookmark = platform::Bookmark::create(platform::URL::fileURL(outside.string()));
    ASSERT_TRUE(bookmark);
    row.bookmark = *bookmark;
    EXPECT_TRUE(sync.referencedFileExists(row));
    // withReachableFile hands the file's path to the function and passes its result on, here the
    // path itself.
    EXPECT_EQ(sync.withReachableFile(row, [](const fs::path& file) { return file; }), outside);

    // Once the file is deleted, neither the stored path nor the bookmark may make the row look
    // present.
    fs::remove(outside);
    EXPECT_FALSE(sync.localFileExists(row));
    EXPECT_FALSE(sync.referencedFileExists(row));

    // Without a referencedPath both questions come down to relativePath inside the documents
    // folder.
    SyncRow inside;
    inside.relativePath = "Here.svg";
    EXPECT_FALSE(sync.localFileExists(inside));
    testfiles::write(frame.documents / "Here.svg", "here");
    EXPECT_TRUE(sync.localFileExists(inside));
    EXPECT_TRUE(sync.referencedFileExists(inside));
}

// Each change goes first to the change handler and then, wrapped as a Change event, to the event
// handler. Two changes and one plain event therefore make 2 x 2 + 1 = 5 entries.
TEST(SuiteDocumentSyncQueues, ChangesReachTheApplicationInOrderOnItsQueue) {
    SyncFrame frame;
    auto& sync = frame.open();
    std::vector<std::string> seen;
    std::mutex seenMutex;
    sync.setOnChange([&](const SuiteDocumentChange& change) {
        EXPECT_TRUE(sync.callbacks().isCurrent());
        std::scoped_lock lock(seenMutex);
        seen.push_back(
            std::holds_alternative<SuiteDocumentChanges::ListChanged>(change) ? "list" : "failed");
    });
    sync.setOnEvent([&](const SuiteDocumentEvent& event) {
        std::scoped_lock lock(seenMutex);
        seen.push_back(std::holds_alternative<SuiteDocumentEvents::Change>(event) ? "event(change)"
                                                                                  : "event");
    });
    sync.emitChange(SuiteDocumentChanges::ListChanged{});
    sync.emitChange(SuiteDocumentChanges::UploadFailed{platform::UUID::random(), "no"});
    sync.emitEvent(SuiteDocumentEvents::QuotaExceeded{});
    // Handlers run on the callback queue, so the list may still be incomplete when the emit calls
    // return. This empty step waits behind them, and after it the list can be read without the
    // lock.
    sync.callbacks().sync([] {});
    EXPECT_EQ(seen, (std::vector<std::string>{"list", "event(change)", "failed", "event(change)",
                                              "event"}));
}

TEST(SuiteDocumentSyncQueues, EngineCallbacksReportActivityAndFailedDeletions) {
    SyncFrame frame;
    auto& sync = frame.open();
    std::vector<SuiteDocumentChange> changes;
    sync.setOnChange([&](const SuiteDocumentChange& change) { changes.push_back(change); });

    // The reference points into the engine, which the frame keeps, so it can still be used after
    // the sync has been reset at the end.
    const auto& callbacks = frame.engine->callbacks();
    ASSERT_TRUE(callbacks.onActivityChanged);
    callbacks.onActivityChanged(suitesynccore::SyncActivity{});
    ASSERT_TRUE(callbacks.onDeleteFailed);
    callbacks.onDeleteFailed(
        RecordID{"doc-1", sync.metadataZoneID()},
        CloudError::make(platform::cloud::CloudErrorCode::permissionFailure, "not allowed"));
    sync.callbacks().sync([] {});
    // Two callbacks were made but one change arrives: activity is passed on to the application,
    // while a failed deletion ends up in the log.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<SuiteDocumentChanges::Activity>(changes[0]));
    std::scoped_lock lock(frame.logMutex);
    EXPECT_EQ(frame.logLines.back(),
              "☁️ SuiteSync[quill]: deletion of doc-1 failed for good — not allowed");

    // The callbacks hold the sync weakly.
    frame.sync.reset();
    // There is no check after this call, because the point is that it returns without touching the
    // sync that is gone.
    callbacks.onActivityChanged(suitesynccore::SyncActivity{});
}

// onWork runs a step on the work queue and waits for its result. From that queue itself the wait
// could never end, so the call throws a logic_error instead of hanging.
TEST(SuiteDocumentSyncQueues, StepsRunOnTheWorkQueueAndNeverWaitOnItFromThere) {
    SyncFrame frame;
    auto& sync = frame.open();
    EXPECT_TRUE(sync.onWork([&] { return sync.work().isCurrent(); }));
    sync.onWork([] {});
    bool caught = false;
    sync.work().sync([&] {
        try {
            sync.onWork([] { return 1; });
        } catch (const std::logic_error&) {
            caught = true;
        }
    });
    EXPECT_TRUE(caught);
}

}  // namespace
}  // namespace suitesyncdocuments
