/*
 * Covers the small value types of the remote library: the texts of its errors, the identities of
 * libraries and tree nodes, the splitting of display paths and the equality of download statuses.
 * The tests build the values directly, without a store or files, and share nothing. The expected
 * texts are compared in full, so any change of wording has to be made here too.
 */
#include <gtest/gtest.h>

#include "library-kit/remote/BTRemoteLibraryValues.hpp"

namespace librarykit {
namespace {

using ErrorKind = BTRemoteBrowserError::Kind;

TEST(BTRemoteLibraryValues, ErrorTextsFramePhotoIDInUpperCase) {
    // Parsed from lower case on purpose: the texts must show the id in upper case however it was
    // written.
    const auto id = *platform::UUID::parse("0a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d");
    const std::string upper = "0A1B2C3D-4E5F-4A6B-8C7D-8E9F0A1B2C3D";
    const std::pair<ErrorKind, std::string> cases[] = {
        {ErrorKind::unknownPhoto, "Photo " + upper + " is not in the Quillmarsh library snapshot."},
        {ErrorKind::noPreview, "No preview uploaded for photo " + upper + "."},
        {ErrorKind::noProxy, "No proxy uploaded for photo " + upper + "."},
        {ErrorKind::notRequested, "The original of " + upper + " was not requested."},
        {ErrorKind::denied, "The owner denied the original of " + upper + "."},
        {ErrorKind::payloadMissing, "The original of " + upper + " is no longer in the cloud."},
        {ErrorKind::timedOut, "The original of " + upper + " has not arrived yet."},
    };
    for (const auto& [kind, text] : cases) {
        EXPECT_EQ((BTRemoteBrowserError{kind, id}.description()), text);
        // Wrapping the error in the general failure type must leave its text unchanged.
        EXPECT_EQ((BTRemoteFailure{BTRemoteBrowserError{kind, id}}.description()), text);
    }
    // The photo belongs to the error's identity: the same kind for another photo is a different
    // error.
    EXPECT_NE((BTRemoteBrowserError{ErrorKind::denied, id}),
              (BTRemoteBrowserError{ErrorKind::denied, platform::UUID::random()}));
}

TEST(BTRemoteLibraryValues, APartialFailureGivesEachItemsReason) {
    namespace cloud = platform::cloud;
    using Code = cloud::CloudErrorCode;
    const cloud::RecordZoneID zone{"BrambletonLibrary"};
    // Wraps a cloud error as a failure, so the texts below are the ones a caller of the remote
    // library gets.
    const auto failure = [](cloud::CloudError error) { return BTRemoteFailure{std::move(error)}; };
    EXPECT_EQ(failure(cloud::CloudError::make(Code::zoneNotFound)).description(),
              "Zone not found (26)");
    // A partial failure names each item with its own reason. Records appear by record name alone,
    // and a zone gets the word "zone" in front to tell it apart. Three items are listed, so the 2
    // in brackets is not their count.
    EXPECT_EQ(
        failure(cloud::CloudError::partial({{cloud::RecordID{"origreq-A-B", zone},
                                             cloud::CloudError::make(Code::zoneNotFound)},
                                            {cloud::RecordID{"origreq-C-B", zone},
                                             cloud::CloudError::make(Code::batchRequestFailed)},
                                            {zone, cloud::CloudError::make(Code::quotaExceeded)}}))
            .description(),
        "Some items failed (2): origreq-A-B: Zone not found (26); origreq-C-B: Another "
        "item of the request failed (22); zone BrambletonLibrary: Quota exceeded (25)");
}

TEST(BTRemoteLibraryValues, IdentitiesAndPathComponents) {
    BTRemoteLibrary library;
    library.deviceID = "D1";
    // The separator inside a root name is not escaped, so an id cannot be split back into its
    // parts at the first bar from the right.
    library.rootName = "Ph|otos";
    EXPECT_EQ(library.id(), "D1|Ph|otos");
    BTRemoteTreeNode node{"2024", {"Trips", "2024"}, std::nullopt, {}};
    // A node's identity is its path components joined by slashes, not its name, so two folders
    // called "2024" under different parents stay distinct.
    EXPECT_EQ(node.id(), "Trips/2024");

    // Empty components are dropped, so leading, trailing and doubled slashes do not matter:
    // "/A//B/" gives A and B, and "/" gives none.
    const std::pair<std::string, std::vector<std::string>> paths[] = {
        {"", {}}, {"/", {}}, {"/A//B/", {"A", "B"}}, {"Trips/2024", {"Trips", "2024"}}};
    for (const auto& [path, components] : paths) {
        BTRemoteFolder folder;
        folder.displayPath = path;
        EXPECT_EQ(folder.pathComponents(), components) << path;
    }
}

TEST(BTRemoteLibraryValues, StatusesCompareTheirStateOnlyWhileWaiting) {
    using State = BTOriginalRequestState;
    EXPECT_NE(BTOriginalStatus::waiting(State::pending),
              BTOriginalStatus::waiting(State::approved));
    EXPECT_EQ(BTOriginalStatus::waiting(State::approved),
              BTOriginalStatus::waiting(State::approved));
    // A ready status may still carry a request state. It has no meaning there, so equality must
    // ignore it.
    EXPECT_EQ((BTOriginalStatus{BTOriginalStatus::Kind::ready, State::approved}),
              BTOriginalStatus::ready());
    EXPECT_NE(BTOriginalStatus::ready(), BTOriginalStatus::notRequested());
}

}  // namespace
}  // namespace librarykit
