// The search rename journey: the user searches the open folder for a photo's
// name, renames the one result with F2, rates it with a key and moves it to
// the Trash. The result shows the new name and stays selected, the rating
// reaches the renamed photo's sidecar, the trashed photo leaves the results,
// and nothing is written for a photo that is gone. No cloud store plays a
// part, so the journey runs once, on no store.
#include <gtest/gtest.h>

#include "app/shell/tests/journeys/JourneyHarness.hpp"
#include "app/shell/tests/journeys/SharingSteps.hpp"

namespace journeys {
namespace {

const std::map<std::string, std::string> kPendingSteps = {};

const fs::path kPhotos = fs::path(QM_SOURCE_DIR) / "platform/tests/photos";

std::vector<std::string> cellNames(const json& state) {
    std::vector<std::string> names;
    for (const auto& cell : state.value("cells", json::array()))
        names.push_back(cell.value("name", ""));
    return names;
}

TEST(SearchRenameJourney,
     ASearchResultRenamedRatedAndTrashedShowsEachChangeAndWritesNothingForTheGone) {
    SoleDevice sole("search-rename-journey");
    Device& device = *sole.device;
    Steps steps("no store", kPendingSteps);
    const fs::path trip = sole.root / "A" / "home" / "Pictures" / "Trip";
    fs::create_directories(trip);
    fs::copy_file(kPhotos / "chelsea.jpg", trip / "chelsea.jpg");
    fs::copy_file(kPhotos / "coffee.jpg", trip / "coffee.jpg");

    const bool found = steps.step("A searches the open folder for chelsea", [&] {
        ASSERT_TRUE(device.start({trip.string()})) << "A did not start";
        json last;
        ASSERT_TRUE(
            device.waitFor([](const json& s) { return cellNames(s).size() == 2; }, 30, &last))
            << last.dump(1);
        // The index may not hold the folder yet: search again until it does.
        ASSERT_TRUE(pollUntil(
            [&] {
                device.menu({"Edit", "Find…"});
                device.keys("Ctrl+A");
                device.type("chelsea");
                device.keys("Return");
                return device
                    .waitFor(
                        [](const json& s) {
                            return cellNames(s) == std::vector<std::string>{"chelsea.jpg"};
                        },
                        3, &last)
                    .has_value();
            },
            60))
            << last.dump(1);
    });
    if (!found) return;
    const bool renamed = steps.step("A renames the result to kitty with F2", [&] {
        ASSERT_NO_FATAL_FAILURE(selectCell(device, "chelsea.jpg"));
        device.keys("F2");
        json last;
        ASSERT_TRUE(device.waitFor(
            [](const json& s) {
                return windowSays(s, "Enter a new name.") && s["focus"].is_object() &&
                       s["focus"]["class"] == "QLineEdit";
            },
            10, &last))
            << last.dump(1);
        device.keys("Ctrl+A");
        device.type("kitty");
        device.keys("Return");
        ASSERT_TRUE(device.waitFor(
            [](const json& s) {
                const json* kitty = cell(s, "kitty.jpg");
                return cellNames(s) == std::vector<std::string>{"kitty.jpg"} && kitty &&
                       (*kitty)["selected"] == true;
            },
            20, &last))
            << "the result does not show the renamed photo selected\n"
            << last.dump(1);
        EXPECT_TRUE(fs::exists(trip / "kitty.jpg"));
    });
    if (!renamed) return;
    const bool rated = steps.step("A rates the renamed photo with 3", [&] {
        ASSERT_NO_FATAL_FAILURE(selectCell(device, "kitty.jpg"));
        device.keys("3");
        EXPECT_TRUE(pollUntil([&] { return namesRating(readText(trip / "kitty.xmp"), 3); }, 20))
            << device.state().dump(1);
        EXPECT_FALSE(fs::exists(trip / "chelsea.xmp")) << "a sidecar for a photo that is gone";
    });
    if (!rated) return;
    steps.step("A moves the result to the Trash: the results empty and a key writes nothing", [&] {
        device.keys("\\");
        json last;
        ASSERT_TRUE(device.waitFor([](const json& s) { return cellNames(s).empty(); }, 20, &last))
            << "the trashed photo is still a result\n"
            << last.dump(1);
        EXPECT_FALSE(fs::exists(trip / "kitty.jpg"));
        device.keys("3");
        EXPECT_FALSE(pollUntil([&] { return fs::exists(trip / "kitty.xmp"); }, 3))
            << "a sidecar for a photo in the Trash";
    });
}

}  // namespace
}  // namespace journeys
