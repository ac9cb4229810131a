/*
 * Drives the walk through the cache levels with a loader that records each request and answers at
 * once, while TestTimeScope decides when delayed work runs. The widths collected by show tell
 * which levels were displayed.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "app/viewers/ZoomableProgressiveImageCoordinator.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

TEST(ZoomableProgressiveImageCoordinator, WalksTheLevelsSkippingMissingOnesAndDroppingOldWalks) {
    platform::testing::TestTimeScope time;
    std::vector<std::string> requests;
    std::map<std::string, bool> available;  // "name:size" -> has an image
    auto coordinator = ZoomableProgressiveImageCoordinator::create(
        [&](const platform::URL& url, CacheLevel level,
            std::function<void(std::optional<BitmapImage>)> done) {
            const std::string key =
                url.lastPathComponent() + ":" + std::to_string(pixelSize(level));
            requests.push_back(key);
            const int size = pixelSize(level);
            // A key absent from the map reads as false, so levels not listed count as missing. The
            // image is as wide as its level, which lets shown identify it.
            done(available[key]
                     ? std::optional(BitmapImage{size, size,
                                                 std::make_shared<const std::vector<std::uint8_t>>(
                                                     static_cast<std::size_t>(size) * size * 4, 1)})
                     : std::nullopt);
        });
    std::vector<int> shown;
    coordinator->show = [&](const BitmapImage& image) { shown.push_back(image.width); };
    const auto a = platform::URL::fileURL("/p/a.jpg");
    const auto b = platform::URL::fileURL("/p/b.jpg");
    available = {{"a.jpg:2048", true}, {"b.jpg:256", true}, {"b.jpg:512", true}};

    // Only the large level: shown without a pause, and nothing asked after it.
    coordinator->loadProgressively(a);
    time.runUntilIdle();
    EXPECT_EQ(shown, (std::vector<int>{2048}));
    time.advanceAndRun(1);
    // Counted after a further second, so that a late request would show up.
    EXPECT_EQ(requests.size(), 4u);

    // A walk for b, then one for a while b's pause runs: b stops.
    requests.clear();
    shown.clear();
    coordinator->loadProgressively(b);
    time.runUntilIdle();
    EXPECT_EQ(shown, (std::vector<int>{256}));
    coordinator->loadProgressively(a);
    // Ten steps of 0.1 let b's pause run out. Its 512 level is available, so the absence of that
    // request shows that the walk was dropped and not that an image was missing.
    for (int i = 0; i < 10; ++i) time.advanceAndRun(0.1);
    EXPECT_EQ(shown, (std::vector<int>{256, 2048}));
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "b.jpg:512"), 0);
}

}  // namespace
}  // namespace quillmarsh
