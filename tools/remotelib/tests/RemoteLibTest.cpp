/*
 * Runs whole command lines through run() against a fixture library and checks the exit status and
 * both streams. Each call of command() goes through run() afresh, so what one command leaves for
 * the next lives in the cache directory or in the fixture's container. That is why tests that work
 * with a published photo refresh first. Where a test plays the publishing computer, it changes
 * records through the fixture between commands.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "library-kit/BTSchema.hpp"
#include "library-kit/remote/tests/RemoteLibraryFixture.hpp"
#include "tools/remotelib/RemoteLib.hpp"

namespace remotelib {
namespace {

using namespace librarykit::remotetesting;

// Fixed, so that tests can work out the record name of this device's request and decide it.
const auto kDevice = *platform::UUID::parse("5B7E0000-0000-4000-8000-000000000001");

class RemoteLibTest : public ::testing::Test {
protected:
    // Publishes one folder with one photo but doesn't refresh, so the tool's cache knows neither
    // until a test runs the refresh command. The photo gets a 1024 thumbnail so that there is a
    // preview to fetch.
    void SetUp() override {
        std::string reason;
        fixture = RemoteLibraryFixture::make(Backend::sqlite, &reason);
        // A fatal failure in SetUp makes GoogleTest skip the test body, which would otherwise use
        // a null fixture.
        ASSERT_TRUE(fixture) << reason;
        const std::string zone(librarykit::BTSchema::libraryZoneName);
        fixture->makeZone(zone);
        folder = fixture->publishFolder(zone, "Trips/2024");
        photo = fixture->publishPhoto(
            zone, folder, "IMG_0001.CR3",
            [&](librarykit::BTAssetRecord& r) { r.thumb1024 = fixture->file("t1024", "preview"); });
    }

    // Clears both streams first, so that expectations see the last command only. Pass false for
    // withDevice to leave the device out or to name another one in args.
    int command(std::vector<std::string> args, bool withDevice = true) {
        out.str({});
        err.str({});
        if (withDevice) args.insert(args.begin(), {"--device", kDevice.string()});
        // Inserted at the front because run() reads options only before the verb: {"list"} becomes
        // --cache DIR --device UUID list. The directory is the same for every call of a test,
        // which lets list see what refresh stored.
        args.insert(args.begin(), {"--cache", (fixture->folder / "tool-cache").string()});
        // The default cache path is one that can't serve by accident; --cache always overrides it
        // here.
        return run(
            args,
            [&] { return cloud::Result<std::shared_ptr<cloud::Container>>(fixture->browsing); },
            "/nonexistent", out, err);
    }

    std::unique_ptr<RemoteLibraryFixture> fixture;
    librarykit::BTFolderRecord folder;
    librarykit::BTAssetRecord photo;
    std::ostringstream out, err;
};

// The order matters: the refresh fills the cache that list and preview read, and the withdrawal
// needs the request made before it.
TEST_F(RemoteLibTest, RefreshListPreviewAndOriginal) {
    const auto folderID = librarykit::uppercaseUUIDString(folder.id);
    const auto photoID = librarykit::uppercaseUUIDString(photo.id);
    ASSERT_EQ(command({"refresh"}), 0) << err.str();
    EXPECT_EQ(out.str(), "1 folders, 1 photos\n");
    // The count of records read ends its line before the answer comes.
    EXPECT_TRUE(err.str().starts_with("\r") && err.str().ends_with(" records\n")) << err.str();
    // Equality with owner_all means that neither group nor others have a single permission bit.
    EXPECT_EQ(fs::status(fixture->folder / "tool-cache").permissions() & fs::perms::all,
              fs::perms::owner_all);

    ASSERT_EQ(command({"list"}), 0);
    // "Trips" comes only from the path "Trips/2024" and has no folder record, hence no UUID or
    // count. Its indent is two spaces for depth 1, and the folder's is four for depth 2.
    EXPECT_EQ(out.str(), "Studio Desktop — Photos  (DEVICE-STUDIO|Photos)\n  Trips\n    2024  " +
                             folderID + "  1 photos\n");
    ASSERT_EQ(command({"list", folderID}), 0);
    EXPECT_EQ(out.str(), photoID + "  IMG_0001.CR3  1234 bytes\n");

    // 600 lies below the only thumbnail published, so the answer is the 1024 one, and its size is
    // what gets printed.
    ASSERT_EQ(command({"preview", photoID, "600"}), 0) << err.str();
    EXPECT_NE(out.str().find("/previews/" + photoID + "/1024-"), std::string::npos) << out.str();
    EXPECT_TRUE(out.str().ends_with("  1024\n"));

    ASSERT_EQ(command({"original", photoID}), 0) << err.str();
    EXPECT_EQ(out.str(), "requested\n");
    ASSERT_EQ(command({"original", photoID, "--status"}), 0);
    EXPECT_EQ(out.str(), "waiting (pending)\n");
    ASSERT_EQ(command({"original", photoID, "--withdraw"}), 0);
    ASSERT_EQ(command({"original", photoID, "--status"}), 0);
    EXPECT_EQ(out.str(), "not requested\n");
}

TEST_F(RemoteLibTest, AFolderRecordWithoutACountListsThePhotosReadOfIt) {
    // The library sync publishes a folder's count only with its mosaic.
    const std::string zone(librarykit::BTSchema::libraryZoneName);
    // Copied for its other fields. It needs an id of its own to be a second folder, and its path
    // puts it beside "2024" under "Trips".
    auto uncounted = folder;
    uncounted.id = platform::UUID::random();
    uncounted.displayName = "2025";
    uncounted.displayPath = "Trips/2025";
    // With -1 the printed count has to come from the photos read, which are the two published
    // below.
    uncounted.photoCount = -1;
    fixture->save(uncounted.makeRecord({zone}));
    fixture->publishPhoto(zone, uncounted, "IMG_0002.CR3");
    fixture->publishPhoto(zone, uncounted, "IMG_0003.CR3");
    ASSERT_EQ(command({"refresh"}), 0) << err.str();
    ASSERT_EQ(command({"list"}), 0);
    EXPECT_NE(out.str().find("    2025  " + librarykit::uppercaseUUIDString(uncounted.id) +
                             "  2 photos\n"),
              std::string::npos)
        << out.str();
}

TEST_F(RemoteLibTest, AWaitAsksForTheOriginalFirst) {
    const auto photoID = librarykit::uppercaseUUIDString(photo.id);
    ASSERT_EQ(command({"refresh"}), 0) << err.str();
    // With no time to wait the command fails, but only after it has asked. The request stays open,
    // as the status shows next.
    EXPECT_EQ(command({"original", photoID, "--wait", "0"}), 1);
    EXPECT_EQ(err.str(), "remotelib: The original of " + photoID + " has not arrived yet.\n");
    ASSERT_EQ(command({"original", photoID, "--status"}), 0);
    EXPECT_EQ(out.str(), "waiting (pending)\n");
    // A request already open stays as it is.
    fixture->decideRequest(photo.id, std::string(librarykit::BTSchema::libraryZoneName), kDevice,
                           librarykit::BTOriginalRequestState::approved);
    // The status is now waiting rather than not requested, so the command doesn't ask again and
    // the approved state survives.
    EXPECT_EQ(command({"original", photoID, "--wait", "0"}), 1);
    ASSERT_EQ(command({"original", photoID, "--status"}), 0);
    EXPECT_EQ(out.str(), "waiting (approved)\n");
}

// A folder the user shares lives in a share zone of the user's own: its
// computer sends the original unasked, as it does to the user's other
// computers, so the request goes where it answers those at once.
TEST_F(RemoteLibTest, AnOriginalOfTheUsersOwnSharedFolderIsSentUnaskedAndEachDeviceAsksOnce) {
    // A zone beside the library zone, so the test can tell in which of the two a request is
    // stored.
    const std::string zone = "shared-" + platform::UUID::random().string();
    const std::string library(librarykit::BTSchema::libraryZoneName);
    fixture->makeZone(zone);
    const auto shared =
        fixture->publishPhoto(zone, fixture->publishFolder(zone, "Family"), "a.jpg");
    const auto photoID = librarykit::uppercaseUUIDString(shared.id);
    ASSERT_EQ(command({"refresh"}), 0) << err.str();

    ASSERT_EQ(command({"original", photoID}), 0) << err.str();
    EXPECT_EQ(out.str(), "requested\n");
    ASSERT_EQ(command({"original", photoID, "--status"}), 0);
    EXPECT_EQ(out.str(), "waiting (pending)\n");
    EXPECT_EQ(command({"original", photoID, "--wait", "0"}), 1);
    EXPECT_EQ(err.str(), "remotelib: The original of " + photoID + " has not arrived yet.\n");

    // Asked under another device's name: that device's own request, beside this one's.
    const auto other = *platform::UUID::parse("5B7E0000-0000-4000-8000-000000000002");
    // Lists the requests that exist for this photo, looking for both devices in both zones. The
    // result follows the loops, this device before the other and the share zone before the library
    // zone, and the expected lists below rely on that order. A fetch that fails counts as no
    // request.
    const auto requests = [&] {
        std::vector<std::string> found;
        for (const auto& device : {kDevice, other})
            for (const auto& in : {zone, library})
                if (fixture->publisher->privateCloudDatabase().fetchRecord(
                        {librarykit::BTAssetID::originalRequestRecordName(shared.id, device),
                         {in}}))
                    found.push_back(device.string() + " in " + in);
        return found;
    };
    const std::string mine = kDevice.string() + " in " + library;
    const std::string others = other.string() + " in " + library;
    // The photo lies in the share zone, yet its request is found in the library zone and nowhere
    // else.
    ASSERT_EQ(requests(), std::vector<std::string>{mine});
    // The first round makes the other device's request and the second finds it open. Both end with
    // status 1, as no original has come, and the list must stay at two.
    for (int call = 0; call < 2; ++call) {
        ASSERT_EQ(command({"--device", other.string(), "original", photoID, "--wait", "0"}, false),
                  1);
        EXPECT_EQ(requests(), (std::vector<std::string>{mine, others}));
    }
    // A plain request doesn't check the status first, so this shows that asking twice still leaves
    // one record per device.
    ASSERT_EQ(command({"original", photoID}), 0) << err.str();
    EXPECT_EQ(requests(), (std::vector<std::string>{mine, others}));

    // The sharing computer answers as it answers the user's other computers.
    const auto payloadZone = librarykit::BTSchema::proxiesZoneName(library);
    // The zone for the payload is derived from the library zone, where the request lies, not from
    // the share zone.
    fixture->makeZone(payloadZone);
    librarykit::BTOriginalPayloadRecord payload;
    payload.assetID = shared.id;
    payload.original = fixture->file("original-a", "full resolution");
    payload.fileName = "a.jpg";
    // The length of "full resolution", the content of the file above.
    payload.byteSize = 15;
    payload.uploadedAt = platform::Date::now();
    fixture->save(payload.makeRecord({payloadZone}));
    // Payload and decision must both be in place before the next command, since a wait of 0 leaves
    // no time for them to arrive.
    fixture->decideRequest(shared.id, library, kDevice,
                           librarykit::BTOriginalRequestState::fulfilled);
    ASSERT_EQ(command({"original", photoID, "--wait", "0"}), 0) << err.str();
    EXPECT_EQ(err.str(), "");
    // Fetching the original removed this device's request and left the other device's alone, which
    // is then withdrawn under that device's UUID.
    EXPECT_EQ(requests(), std::vector<std::string>{others});
    ASSERT_EQ(command({"--device", other.string(), "original", photoID, "--withdraw"}, false), 0);
    EXPECT_EQ(requests(), std::vector<std::string>{});
}

TEST_F(RemoteLibTest, ARecordTheServerRefusesGivesItsReason) {
    const auto photoID = librarykit::uppercaseUUIDString(photo.id);
    ASSERT_EQ(command({"refresh"}), 0) << err.str();
    // Deleted after the refresh, so the cache still knows the photo and the command gets as far as
    // saving the request, which then fails.
    fixture->deleteZone(std::string(librarykit::BTSchema::libraryZoneName));
    EXPECT_EQ(command({"original", photoID}), 1);
    const auto request = librarykit::BTAssetID::originalRequestRecordName(photo.id, kDevice);
    // The message must name the record refused as well as the reason.
    EXPECT_NE(err.str().find(request + ": Zone not found (26)"), std::string::npos) << err.str();
}

TEST_F(RemoteLibTest, BadCommandLinesAndFailuresSayWhy) {
    const auto unknown = librarykit::uppercaseUUIDString(platform::UUID::random());
    // Each error is a part of the expected message, not the whole. The UUID is well formed but
    // belongs to no photo: with the edge "wide" the command fails on the edge with 2, and without
    // it on the missing photo with 1. The values "nan", "inf" and "-5" all parse as numbers, so
    // they test the range check rather than the parsing.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string error;
    } cases[] = {
        {{}, 2, "usage: remotelib"},
        {{"fetch"}, 2, "unknown command fetch"},
        {{"preview"}, 2, "usage: remotelib"},
        {{"list", "not-a-uuid"}, 2, "not a UUID: not-a-uuid"},
        {{"preview", unknown, "wide"}, 2, "not an edge in pixels: wide"},
        {{"original", unknown, "--wait"}, 2, "usage: remotelib"},
        {{"original", unknown, "--wait", "nan"}, 2, "not a wait in seconds: nan"},
        {{"original", unknown, "--wait", "inf"}, 2, "not a wait in seconds: inf"},
        {{"original", unknown, "--wait", "-5"}, 2, "not a wait in seconds: -5"},
        {{"preview", unknown},
         1,
         "Photo " + unknown + " is not in the Quillmarsh library snapshot."},
    };
    for (const auto& c : cases) {
        // Even the empty case gets --cache and --device in front, so it also shows that options
        // alone are no command.
        EXPECT_EQ(command(c.args), c.status) << c.error;
        EXPECT_NE(err.str().find(c.error), std::string::npos) << err.str();
    }
}

TEST_F(RemoteLibTest, OriginalsNeedThisDevicesUUID) {
    const auto photoID = librarykit::uppercaseUUIDString(photo.id);
    // A refresh works without a device; only original insists on one.
    ASSERT_EQ(command({"refresh"}, false), 0) << err.str();
    for (const auto& option : {"", "--status", "--withdraw"}) {
        std::vector<std::string> args{"original", photoID};
        // The empty string stands for a plain request, and no third argument is added for it.
        if (*option) args.emplace_back(option);
        EXPECT_EQ(command(args, false), 2) << option;
        EXPECT_NE(err.str().find("original needs --device"), std::string::npos) << err.str();
    }
    // Kept out of the loop because --wait needs a value after it.
    EXPECT_EQ(command({"original", photoID, "--wait", "1"}, false), 2);
    // With the device given the same photo gets an answer, and no request was left under this
    // device.
    ASSERT_EQ(command({"original", photoID, "--status"}), 0);
    EXPECT_EQ(out.str(), "not requested\n");
}

}  // namespace
}  // namespace remotelib
