// The people journey: a user opens a folder with two photos of one person, a
// portrait of someone else and a cup of coffee; the People section comes to
// list one person, without the user doing anything more. No cloud store plays
// a part, so the journey runs once, on no store. It needs the model helper's
// packages (scripts/deps), which CI has.
#include <gtest/gtest.h>

#include <QImage>
#include <QTransform>

#include "app/shell/tests/journeys/JourneyHarness.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace journeys {
namespace {

const std::map<std::string, std::string> kPendingSteps = {};

const fs::path kPhotos = fs::path(QM_SOURCE_DIR) / "platform/tests/photos";

bool modelPackagesInstalled() {
    return fs::exists(fs::path(QM_SOURCE_DIR) /
                      "tools/model-runner/node_modules/@tensorflow/tfjs-backend-wasm");
}

const json& peopleSection(const json& state) {
    static const json none = json::object();
    const auto& sidebar = state["sidebar"];
    return sidebar.is_object() && sidebar.contains("people") ? sidebar["people"] : none;
}

TEST(PeopleJourney, TwoPhotosOfOneFaceInAnOpenedFolderBecomeOnePerson) {
    if (!modelPackagesInstalled()) {
        if (std::getenv("CI")) FAIL() << "scripts/deps installs the model helper's packages";
        GTEST_SKIP() << "the model helper's packages are not installed";
    }
    const fs::path root = platform::testing::scratchRoot() / "people-journey";
    auto device = std::make_unique<Device>("A", root / "A");
    Steps steps("no store", kPendingSteps);
    const fs::path shoot = root / "A" / "home" / "Pictures" / "Visit";
    fs::create_directories(shoot);
    fs::copy_file(kPhotos / "hopper.jpg", shoot / "hopper.jpg");
    fs::copy_file(kPhotos / "astronaut.jpg", shoot / "astronaut.jpg");
    fs::copy_file(kPhotos / "coffee.jpg", shoot / "coffee.jpg");
    // The same face again, mirrored and larger, as a second photo of her.
    const QImage portrait(QString::fromStdString((kPhotos / "hopper.jpg").string()));
    ASSERT_FALSE(portrait.isNull());
    const QImage again =
        portrait.transformed(QTransform().scale(-1.4, 1.4), Qt::SmoothTransformation);
    ASSERT_TRUE(
        again.save(QString::fromStdString((shoot / "hopper-again.jpg").string()), "JPEG", 92));

    steps.step("A opens the folder and People lists one person", [&] {
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(device->start({shoot.string()})) << "A did not start";
        json last;
        ASSERT_TRUE(device->waitFor(
            [](const json& s) { return peopleSection(s).value("count", 0) >= 1; }, 90, &last))
            << "People never listed anyone\n"
            << last["sidebar"].dump(1);
        steps.time("opened folder to a person in People", secondsSince(started));
        // The astronaut's face is alone: one photo makes nobody.
        EXPECT_EQ(peopleSection(last).value("count", 0), 1);
        for (const auto& text : peopleSection(last).value("texts", std::vector<std::string>{}))
            EXPECT_EQ(text.find("No one recognized yet"), std::string::npos) << text;
    });
    stopAndReport(*device);
    device.reset();
    removeJourneyFolder(root);
}

}  // namespace
}  // namespace journeys
