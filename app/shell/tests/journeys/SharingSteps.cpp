/*
 * Drives devices through their menus, keys and clicks, and judges the outcome by polling their
 * reported state or the owner's records on the server. The record helpers are pure functions of
 * one list of records, and serverHolds feeds them a fresh list on each try. In the fixture
 * makeCloud comes first, since it fills the cloud, users and devices that the other steps use. An
 * ASSERT leaves only the helper it stands in, so a caller that must not go on wraps the call in
 * ASSERT_NO_FATAL_FAILURE.
 */
#include "app/shell/tests/journeys/SharingSteps.hpp"

#include <fmt/format.h>

#include <QImage>
#include <QPainter>
#include <fstream>

#include "library-kit/BTSchema.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace journeys {

using platform::cloud::Record;
using Type = librarykit::BTSchema::RecordType;

// The darker rectangle gives the picture some detail beside the flat colour. The parent folder
// must exist, as saving does not create it.
void writePhoto(const fs::path& path, QColor colour) {
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.fillRect(80, 60, 200, 150, colour.darker(180));
    painter.end();
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "JPEG", 90)) << path;
}

// A file that is missing gives an empty string, so a poll may read a sidecar before it has been
// written.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string describe(const std::vector<Record>& records) {
    std::string text;
    for (const auto& record : records)
        text += record.recordType() + " " + record.recordID().zoneID.zoneName + "/" +
                record.recordID().recordName + "\n";
    return text;
}

bool isShareZone(const std::optional<std::string>& zone) {
    return zone && zone->starts_with(librarykit::BTSchema::sharedZonePrefix);
}

// With `shared` unset the first folder record of that name wins, whatever its zone. If Harbour is
// listed in the library zone and then in a share zone, unset and false both give the library zone,
// and true gives the share zone.
std::optional<std::string> folderZone(const std::vector<Record>& records, const std::string& name,
                                      std::optional<bool> shared) {
    for (const auto& record : records) {
        if (record.recordType() != Type::folder) continue;
        const auto* shown = record.get<std::string>(librarykit::BTSchema::FolderField::displayName);
        const std::string& zone = record.recordID().zoneID.zoneName;
        if (!shown || *shown != name) continue;
        if (shared && *shared != isShareZone(zone)) continue;
        return zone;
    }
    return std::nullopt;
}

// A photo record without its thumbnail is not counted, so waiting on this count also waits for the
// thumbnails.
std::size_t photosIn(const std::vector<Record>& records, const std::string& zone) {
    return std::size_t(std::ranges::count_if(records, [&](const Record& r) {
        return r.recordType() == Type::asset && r.recordID().zoneID.zoneName == zone &&
               r.get<platform::cloud::Asset>(librarykit::BTSchema::AssetField::thumb);
    }));
}

// The name is moved into the closure because the predicate outlives this call. The count must
// match exactly: with 2 asked for, both 1 and 3 fail.
RecordsHold folderWithPhotos(std::string name, std::size_t photos, std::optional<bool> shared) {
    return [name = std::move(name), photos, shared](const std::vector<Record>& all) {
        const auto zone = folderZone(all, name, shared);
        return zone && photosIn(all, *zone) == photos;
    };
}

// A folder with records in both kinds of zone, as when a move is half done, fails for either value
// of `shared`, and so does a folder with no record.
RecordsHold folderOnlyWhere(std::string name, bool shared) {
    return [name = std::move(name), shared](const std::vector<Record>& all) {
        return folderZone(all, name, shared) && !folderZone(all, name, !shared);
    };
}

bool TwoUserJourney::makeCloud(const std::string& name, std::optional<std::int64_t> ownerQuota) {
    const Store store = GetParam();
    root_ = platform::testing::scratchRoot() / (name + "-" + storeName(store));
    auto made = Cloud::make(store, root_ / "cloud");
    if (!made && Cloud::maySkip(store)) {
        // GTEST_SKIP returns without a value, which a function returning bool does not allow, so
        // it runs inside a lambda called on the spot. For the same reason the checks below are
        // EXPECTs, each followed by its own return.
        [&] { GTEST_SKIP() << made.error(); }();
        return false;
    }
    EXPECT_TRUE(made) << made.error();
    if (!made) return false;
    cloud_ = std::move(*made);
    auto ada = cloud_->addUser("ada@example.org", "Ada Rowe", ownerQuota);
    auto ben = cloud_->addUser("ben@example.org", "Ben Ott");
    EXPECT_TRUE(ada && ben) << (ada ? ben.error() : ada.error());
    if (!ada || !ben) return false;
    owner_ = *ada;
    participant_ = *ben;
    a_ = std::make_unique<Device>("A", root_ / "A");
    b_ = std::make_unique<Device>("B", root_ / "B");
    // Both devices are signed in here but not started; the test starts each when its part begins.
    a_->signIn(*owner_);
    b_->signIn(*participant_);
    return true;
}

// Also runs after a skip or a failed set-up, when the devices may be null. Devices stop before
// their cloud goes, and the folder that holds the files of both is removed last.
void TwoUserJourney::TearDown() {
    for (Device* device : {a_.get(), b_.get()})
        if (device) stopAndReport(*device);
    a_.reset();
    b_.reset();
    cloud_.reset();
    removeJourneyFolder(root_);
}

void openFolder(Device& device, const fs::path& folder) {
    const ProgramRun handed = device.secondStart({folder.string()});
    ASSERT_EQ(handed.status, 0) << handed.output;
    json last;
    ASSERT_TRUE(device.waitFor([&](const json& s) { return s["folder"] == folder.string(); }, 20,
                               &last))
        << last.dump(1);
}

void TwoUserJourney::shareShownFolder(Device& device, const std::string& address,
                                      std::string* link) {
    ASSERT_TRUE(device.menu({"Share", "Share Current Folder via Cloud…"}).value("ok", false));
    // The development notice may stand between the command and the dialog.
    json last;
    // The notice may or may not appear, so each round looks for the dialog first and dismisses the
    // notice only if it is showing.
    ASSERT_TRUE(pollUntil(
        [&] {
            last = device.state();
            for (const auto& window : last.value("windows", json::array()))
                if (window["class"] == "platform::qt::SharingPicker") return true;
            if (windowSays(last, "This is a development share")) device.click("Continue");
            return false;
        },
        120))
        << last.dump(1);
    // The address field takes the keys.
    ASSERT_TRUE(pollUntil(
        [&] {
            // Typed text goes to the widget with the focus, so Tab is pressed until a line edit
            // has it.
            last = device.state();
            if (last["focus"].is_object() && last["focus"]["class"] == "QLineEdit") return true;
            device.keys("Tab");
            return false;
        },
        10))
        << last.dump(1);
    device.type(address);
    ASSERT_TRUE(device.choose("Can make changes").value("ok", false));
    ASSERT_TRUE(pollUntil([&] { return device.click("Add").value("ok", false); }, 10));
    // Adding looks the person up; Save turns on once the person is listed.
    ASSERT_TRUE(pollUntil([&] { return device.click("Save").value("ok", false); }, 30))
        << device.state().dump(1);
    ASSERT_TRUE(pollUntil(
        [&] {
            // Clicked again each round until the clipboard has text; `link` must not be null, as
            // it is overwritten every time.
            device.click("Copy Link");
            last = device.state();
            *link = last.value("clipboard", "");
            return !link->empty();
        },
        30))
        << last.dump(1);
}

void selectCell(Device& device, const std::string& photo) {
    json last;
    ASSERT_TRUE(pollUntil(
        [&] {
            // The state is checked before clicking, so a cell already selected is left alone and a
            // click is confirmed only by the next round. Selection without focus is not enough,
            // because a rating key would then go to another widget.
            last = device.state();
            const json* c = cell(last, photo);
            if (c && (*c)["selected"] == true && last["focus"].is_object() &&
                last["focus"]["class"] == "quillmarsh::SkiaGridView")
                return true;
            device.clickCell(photo);
            return false;
        },
        20))
        << last.dump(1);
}

void rateCell(Device& device, const std::string& photo, int rating) {
    ASSERT_NO_FATAL_FAILURE(selectCell(device, photo));
    device.keys(std::to_string(rating));
    json last;
    EXPECT_TRUE(device.waitFor(showsRating(photo, rating), 10, &last)) << last.dump(1);
}

// The closing quote or tag is part of the match, so a rating of 4 is not found in a longer number
// such as 45. Empty text gives false.
bool namesRating(const std::string& sidecar, int rating) {
    return sidecar.find(fmt::format("Rating=\"{}\"", rating)) != std::string::npos ||
           sidecar.find(fmt::format("<xmp:Rating>{}</xmp:Rating>", rating)) != std::string::npos;
}

void stopSharingRow(Device& device, const std::string& folder) {
    ASSERT_TRUE(device.menuRow(folder).value("ok", false));
    // The menu entry and the confirmation's button have the same label. This click is for the
    // entry, retried while the menu opens; the last one is sent only after a window shows the
    // text.
    ASSERT_TRUE(pollUntil([&] { return device.click("Stop Sharing").value("ok", false); }, 10));
    // The confirmation's own button.
    json last;
    ASSERT_TRUE(
        device.waitFor([](const json& s) { return windowSays(s, "Stop Sharing"); }, 10, &last))
        << last.dump(1);
    ASSERT_TRUE(device.click("Stop Sharing").value("ok", false));
}

void TwoUserJourney::openLink(Device& device, const std::string& link, const std::string& folder) {
    const ProgramRun handed = device.secondStart({link});
    // The exit status covers only the second start; the row in the running device is what shows
    // that the link was taken. A bad status does not end the step, so the wait still runs.
    EXPECT_EQ(handed.status, 0) << handed.output;
    json last;
    ASSERT_TRUE(device.waitFor([&](const json& s) { return hasRow(s, "sharedWithMe", folder); },
                               120, &last))
        << last.dump(1);
}

// A failed read counts as not yet and leaves `records_` at the last good list, which callers print
// on failure. The error is cleared by the next good read, so it is reported only if the final try
// failed. A condition that is merely unmet returns false without a test failure, leaving that to
// the caller.
bool TwoUserJourney::serverHolds(const RecordsHold& holds, double seconds) {
    std::string failure;
    const bool held = pollUntil(
        [&] {
            auto read = cloud_->records(*owner_);
            if (read) records_ = *read;
            failure = read ? std::string() : read.error();
            return read && holds(records_);
        },
        seconds);
    if (!held && !failure.empty())
        ADD_FAILURE() << "the server's records cannot be read: " << failure;
    return held;
}

}  // namespace journeys
