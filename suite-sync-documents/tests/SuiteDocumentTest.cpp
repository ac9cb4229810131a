/*
 * Checks how a store row turns into the document value, along with the byte state, event and error
 * helpers around it. The document tests start from one shared sample row, change a few fields and
 * convert again with SuiteDocument::from, so later expectations in a test rest on the changes made
 * before them. Only the file and thumbnail test touches the disk, in a scratch folder; the others
 * compare plain values.
 */
#include <gtest/gtest.h>

#include "platform/FileSystem.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "suite-sync-documents/SuiteDocument.hpp"

namespace suitesyncdocuments {
namespace {

namespace States = SuiteDocumentBytesStates;
using ValueRow = SuiteDocumentStore::DocumentRow;

// The local and synced hashes differ, so a remote hash can match the one, the other or neither,
// which the derivation cases below depend on.
ValueRow valueRow() {
    ValueRow row;
    row.docID = *platform::UUID::parse("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
    row.name = "Report";
    row.relativePath = "Work/Report.pages";
    row.contentHash = "local";
    row.syncedHash = "synced";
    return row;
}

// The default root is just a path for comparing values. The thumbnail lookup depends on a file
// being there, so the test for it passes a scratch folder instead.
SuiteDocumentContext valueContext(const std::filesystem::path& root = "/docs") {
    return SuiteDocumentContext{root / "Documents", root / "thumbs", "THIS-DEVICE", std::nullopt,
                                std::nullopt};
}

TEST(SuiteDocumentBytesState, EqualityAndDerivation) {
    // Equality covers the payload as well as the alternative: two downloads at 0.5 are equal,
    // while 0.5 and 0.25 are not.
    EXPECT_EQ(SuiteDocumentBytesState(States::Downloading{0.5}),
              SuiteDocumentBytesState(States::Downloading{0.5}));
    EXPECT_NE(SuiteDocumentBytesState(States::Downloading{0.5}),
              SuiteDocumentBytesState(States::Downloading{0.25}));
    EXPECT_NE(SuiteDocumentBytesState(States::Downloading{0.5}),
              SuiteDocumentBytesState(States::Local{}));
    EXPECT_NE(SuiteDocumentBytesState(States::CloudOnly{}),
              SuiteDocumentBytesState(States::Local{}));

    // A running download wins over the stored state: cloudOnly with a fraction of 0.3 gives
    // Downloading{0.3}, not CloudOnly. For local bytes, a waiting remote change needs an enrolled
    // row and a remote hash that is not empty and differs from both the local and the synced hash.
    // The last four cases each break one of these conditions and fall back to Local.
    struct Case {
        const char* what;
        SuiteDocumentStore::BytesState stored;
        bool enrolled;
        const char* remoteHash;
        std::optional<double> download;
        SuiteDocumentBytesState expected;
    };
    const auto cloud = SuiteDocumentStore::BytesState::cloudOnly;
    const auto local = SuiteDocumentStore::BytesState::local;
    const Case cases[] = {
        {"a download runs", cloud, true, "other", 0.3, States::Downloading{0.3}},
        {"only in the cloud", cloud, true, "other", std::nullopt, States::CloudOnly{}},
        {"a new remote version", local, true, "other", std::nullopt, States::RemoteChangeWaiting{}},
        {"not enrolled", local, false, "other", std::nullopt, States::Local{}},
        {"no remote hash", local, true, "", std::nullopt, States::Local{}},
        {"remote is the synced one", local, true, "synced", std::nullopt, States::Local{}},
        {"remote is the local one", local, true, "local", std::nullopt, States::Local{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new row for each case keeps one case's state, enrolment and hash from leaking into the
        // next.
        ValueRow row = valueRow();
        row.bytesState = c.stored;
        row.enrolled = c.enrolled;
        row.remoteHash = c.remoteHash;
        EXPECT_EQ(deriveBytesState(row, c.download), c.expected);
    }
}

TEST(SuiteDocument, LocalFileAndThumbnail) {
    const auto root = platform::testing::makeScratchFolder("document");
    ValueRow row = valueRow();
    auto document = SuiteDocument::from(row, valueContext(root));
    // No document file was written, yet a URL is expected: it is built from the documents
    // directory and the relative path without looking at the disk. The thumbnail URL stays empty
    // until its file exists.
    EXPECT_EQ(document.localURL, root / "Documents" / "Work/Report.pages");
    EXPECT_EQ(document.thumbnailURL, std::nullopt);
    ASSERT_TRUE(platform::FileSystem::createDirectories(root / "thumbs"));
    // The thumbnail is found by name, the document ID in upper case plus the extension. The
    // content is no real image, so the file's presence is enough.
    ASSERT_TRUE(platform::FileSystem::writeAtomically(
        root / "thumbs" / "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D.png", "png"));
    EXPECT_EQ(SuiteDocument::from(row, valueContext(root)).thumbnailURL,
              root / "thumbs" / "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D.png");

    // A referenced path takes the place of the documents directory and relative path, although the
    // row still holds the latter.
    row.referencedPath = "/elsewhere/Report.pages";
    document = SuiteDocument::from(row, valueContext(root));
    EXPECT_EQ(document.localURL, std::filesystem::path("/elsewhere/Report.pages"));
    EXPECT_TRUE(document.isReferenced);

    // Content only in the cloud has no local file, whatever its path.
    row.bytesState = SuiteDocumentStore::BytesState::cloudOnly;
    EXPECT_EQ(SuiteDocument::from(row, valueContext(root)).localURL, std::nullopt);
    // The reference was still set in the check above; without it, the relative path must not bring
    // a local URL back either.
    row.referencedPath.reset();
    EXPECT_EQ(SuiteDocument::from(row, valueContext(root)).localURL, std::nullopt);
}

TEST(SuiteDocument, OriginDevicePlatformAndCompanion) {
    ValueRow row = valueRow();
    auto document = SuiteDocument::from(row, valueContext());
    // With neither an origin nor a remote device in the row, the document counts as made on the
    // context's device.
    EXPECT_EQ(document.originDeviceID, "THIS-DEVICE");
    EXPECT_TRUE(document.createdOnThisDevice);
    EXPECT_EQ(document.lastModifiedOnDevice, "");
    EXPECT_EQ(document.lastModifiedOnPlatform, std::nullopt);

    // The origin is still unset, so the remote device stands in for it.
    row.remoteDeviceID = "PAD";
    row.remoteDeviceName = "Pad";
    row.remotePlatform = "ios";
    document = SuiteDocument::from(row, valueContext());
    EXPECT_EQ(document.originDeviceID, "PAD");
    EXPECT_FALSE(document.createdOnThisDevice);
    EXPECT_EQ(document.lastModifiedOnDevice, "Pad");
    EXPECT_EQ(document.lastModifiedOnDeviceID, "PAD");
    EXPECT_EQ(document.lastModifiedOnPlatform, SuitePlatform::iOS);

    // An explicit origin beats the remote device, which is still PAD here. The platform text
    // "windows" yields no platform, where "ios" gave one.
    row.originDeviceID = "THIS-DEVICE";
    row.remotePlatform = "windows";
    document = SuiteDocument::from(row, valueContext());
    EXPECT_EQ(document.originDeviceID, "THIS-DEVICE");
    EXPECT_TRUE(document.createdOnThisDevice);
    EXPECT_EQ(document.lastModifiedOnPlatform, std::nullopt);

    // Malformed text leaves the companion empty instead of failing the conversion.
    row.companionOf = "not a uuid";
    EXPECT_EQ(SuiteDocument::from(row, valueContext()).companionOf, std::nullopt);
    // The stored text is lower case and the expected one upper case; they match because parsed IDs
    // are compared, not strings.
    row.companionOf = "a1b2c3d4-0000-4000-8000-000000000001";
    EXPECT_EQ(SuiteDocument::from(row, valueContext()).companionOf,
              platform::UUID::parse("A1B2C3D4-0000-4000-8000-000000000001"));

    // A pending rename alone counts as a pending upload. The upload fraction comes from the
    // context, not from the row.
    row.pendingMask = SuiteDocumentStore::Pending::rename;
    row.enrolled = false;
    auto context = valueContext();
    context.uploadFraction = 0.75;
    document = SuiteDocument::from(row, context);
    EXPECT_TRUE(document.hasPendingUpload);
    EXPECT_FALSE(document.isEnrolled);
    EXPECT_EQ(document.uploadFraction, 0.75);
}

TEST(SuiteDocumentEvent, ProgressEvents) {
    const auto id = platform::UUID::random();
    namespace Changes = SuiteDocumentChanges;
    namespace Events = SuiteDocumentEvents;
    // Download progress is wrapped in a Change while upload progress is an event of its own, so
    // isProgress has to look inside a Change. Being a Change is not enough, as the list, activity
    // and failure cases show.
    EXPECT_TRUE(isProgress(Events::Change{Changes::DownloadProgress{id, 0.5}}));
    EXPECT_TRUE(isProgress(Events::UploadProgress{id, 0.5}));
    EXPECT_FALSE(isProgress(Events::Change{Changes::ListChanged{}}));
    EXPECT_FALSE(
        isProgress(Events::Change{Changes::Activity{suitesynccore::activity::Fetching{}}}));
    EXPECT_FALSE(isProgress(Events::Change{Changes::DownloadFailed{id, "gone"}}));
    EXPECT_FALSE(isProgress(Events::QuotaExceeded{}));
    EXPECT_FALSE(isProgress(Events::SendingResumed{}));
    EXPECT_FALSE(isProgress(Events::ReferencedDocumentUnenrolled{id, "/x"}));
}

TEST(SuiteDocumentSyncError, Texts) {
    using Kind = SuiteDocumentSyncError::Kind;
    // Parsed from lower case, but the messages are expected to print the ID in upper case.
    const auto id = *platform::UUID::parse("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
    const std::string text = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
    struct Case {
        SuiteDocumentSyncError error;
        std::string description;
    };
    // Each kind puts either the ID or the path into its text, and the unused one is left empty;
    // syncUnavailable needs neither.
    const Case cases[] = {
        {{Kind::unknownDocument, id, {}}, "unknown document " + text},
        {{Kind::outsideDocumentsDirectory, {}, "/tmp/x.txt"},
         "/tmp/x.txt is outside the documents directory"},
        {{Kind::notARegularFile, {}, "/docs/folder"}, "/docs/folder is not a regular file"},
        {{Kind::bytesNotFound, id, {}}, "no bytes in iCloud for " + text},
        {{Kind::hashMismatch, id, {}}, "downloaded bytes of " + text + " do not match their hash"},
        {{Kind::syncUnavailable, {}, {}}, "iCloud sync is not available"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.description(), c.description);
}

}  // namespace
}  // namespace suitesyncdocuments
