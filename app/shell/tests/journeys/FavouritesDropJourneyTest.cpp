// The favourites drop journey: folders dragged from the file manager onto
// the sidebar become favourites where they land and open. A folder dropped
// on the "Favorites" header goes first; one dropped on the middle of a
// favourite's row goes before that row. No cloud store plays a part, so the
// journey runs once, on no store.
#include <gtest/gtest.h>

#include <QUrl>

#include "app/shell/tests/journeys/JourneyHarness.hpp"

namespace journeys {
namespace {

const std::map<std::string, std::string> kPendingSteps = {};

std::vector<std::string> favouritePaths(const json& state) {
    std::vector<std::string> paths;
    for (const auto& favourite : state["sidebar"].value("favorites", json::array()))
        paths.push_back(favourite.value("path", ""));
    return paths;
}

class FavouritesDropJourney : public ::testing::Test {
protected:
    SoleDevice sole_{"favourites-drop-journey"};
    const fs::path& root_ = sole_.root;
    std::unique_ptr<Device>& device_ = sole_.device;
};

TEST_F(FavouritesDropJourney, DroppedFoldersBecomeFavouritesWhereTheyLand) {
    Steps steps("no store", kPendingSteps);
    const fs::path pictures = root_ / "A" / "home" / "Pictures";
    const fs::path trip = pictures / "Trip", zoo = pictures / "Zoo";
    fs::create_directories(trip);
    fs::create_directories(zoo);
    const auto link = [](const fs::path& folder) {
        return QUrl::fromLocalFile(QString::fromStdString(folder.string()))
            .toString()
            .toStdString();
    };
    const auto dropAndWait = [&](const fs::path& folder, const std::string& on,
                                 const std::vector<std::string>& favourites) {
        ASSERT_TRUE(
            pollUntil([&] { return device_->dropOn(link(folder), on).value("ok", false); }, 10))
            << device_->state().dump(1);
        json last;
        EXPECT_TRUE(device_->waitFor(
            [&](const json& s) {
                return favouritePaths(s) == favourites && s["folder"] == folder.string();
            },
            20, &last))
            << last.dump(1);
    };

    const bool first = steps.step("A drops a folder on the Favorites header", [&] {
        ASSERT_TRUE(device_->start()) << "A did not start";
        dropAndWait(trip, "Favorites", {trip.string()});
    });
    if (!first) return;
    steps.step("A drops a folder on the middle of the Trip row: it goes before Trip", [&] {
        dropAndWait(zoo, "Trip", {zoo.string(), trip.string()});
    });
}

}  // namespace
}  // namespace journeys
