// What the journeys share beyond the harness: photos, opening a folder and
// selecting a cell as a user does, two devices of two users against one
// cloud (the sharing, originals and remote library journeys), and the user's
// way of sharing a folder through the share dialog.
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/tests/journeys/JourneyHarness.hpp"

namespace journeys {

// A photo of flat colour.
void writePhoto(const fs::path& path, QColor colour);
std::string readText(const fs::path& path);

// Each record's type, zone and name, a line each.
std::string describe(const std::vector<platform::cloud::Record>& records);
// The zone of the folder record named `name` (in a share zone, or outside
// them when `shared` is false); none without one.
std::optional<std::string> folderZone(const std::vector<platform::cloud::Record>& records,
                                      const std::string& name, std::optional<bool> shared = {});
// The photo records of `zone` that carry their thumbnail.
std::size_t photosIn(const std::vector<platform::cloud::Record>& records, const std::string& zone);
bool isShareZone(const std::optional<std::string>& zone);
// What serverHolds waits for: the folder `name` (as folderZone finds it) with
// `photos` photo records carrying their thumbnail; the folder in a share
// zone and not outside one (`shared`), or the other way round.
using RecordsHold = std::function<bool(const std::vector<platform::cloud::Record>&)>;
RecordsHold folderWithPhotos(std::string name, std::size_t photos, std::optional<bool> shared = {});
RecordsHold folderOnlyWhere(std::string name, bool shared);

// Opens `folder` on `device` by a second start, which makes it a favourite
// and shows it.
void openFolder(Device& device, const fs::path& folder);
// Clicks the grid cell `photo` until it is selected and the grid has the keys.
void selectCell(Device& device, const std::string& photo);
// Selects the cell `photo` and types `rating`; the grid shows it.
void rateCell(Device& device, const std::string& photo, int rating);
// Whether a sidecar's text gives the rating, as an attribute or an element.
bool namesRating(const std::string& sidecar, int rating);
// Stops sharing `folder` from its sidebar row's menu, through the confirmation.
void stopSharingRow(Device& device, const std::string& folder);

// A's and B's devices, signed in as two users of one cloud made in a scratch
// folder; on a failure their logs go into the output.
class TwoUserJourney : public ::testing::TestWithParam<Store> {
protected:
    // False (and skipped) when the store's server is missing outside CI.
    bool makeCloud(const std::string& name, std::optional<std::int64_t> ownerQuota = std::nullopt);
    void TearDown() override;

    // Shares the folder `device` shows with `address` ("Can make changes")
    // through the share command and dialog; the link that "Copy Link" copied.
    static void shareShownFolder(Device& device, const std::string& address, std::string* link);
    // Hands the share link to the running `device` by a second start; it
    // then lists `folder` under "Shared with me".
    static void openLink(Device& device, const std::string& link, const std::string& folder);
    // Polls the owner's records until `holds` does, at most `seconds`.
    bool serverHolds(const RecordsHold& holds, double seconds);

    fs::path root_;
    std::unique_ptr<Cloud> cloud_;
    std::optional<CloudUser> owner_, participant_;
    std::unique_ptr<Device> a_, b_;
    std::vector<platform::cloud::Record> records_;  // the owner's, as last read
};

}  // namespace journeys
