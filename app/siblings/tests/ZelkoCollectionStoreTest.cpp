#include <gtest/gtest.h>

#include <algorithm>

#include "app/siblings/ZelkoCollectionStore.hpp"
#include "app/siblings/tests/ZelkoMirrorFixture.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace quillmarsh {
namespace {

using testing::collection;
using testing::storedPiece;

std::vector<std::string> names(std::vector<BTCollectionRecord::Assembled> list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.name);
    std::ranges::sort(out);
    return out;
}

TEST(ZelkoCollectionStoreTest, SelectsALibrarysCollectionsByDeviceOrLibraryID) {
    const auto file = platform::testing::makeScratchFolder("zelko") / "zelko-collections.json";
    auto byDevice = collection("ByDevice", "", {}, "device-1");
    auto byLibrary = collection("ByLibrary", "", {}, "");
    byLibrary.libraryID = "L1";
    auto other = collection("Other", "", {}, "device-2");
    other.libraryID = "L2";
    testing::writeMirror(file, {byDevice, byLibrary, other});

    ZelkoCollectionStore store(file);
    EXPECT_EQ(names(store.collections("device-1", {"L1"})),
              (std::vector<std::string>{"ByDevice", "ByLibrary"}));
    EXPECT_EQ(names(store.collections("device-1", {})), std::vector<std::string>{"ByDevice"});
    // An empty key matches no collection through its (empty) device identifier.
    EXPECT_EQ(names(store.collections("", {"L2"})), std::vector<std::string>{"Other"});
    EXPECT_EQ(store.assembledCollections().size(), 3u);
}

TEST(ZelkoCollectionStoreTest, AssemblesChunksAndIgnoresBadMirrors) {
    const auto folder = platform::testing::makeScratchFolder("zelko");
    auto big = collection("Big", "", {"asset-a", "asset-b", "asset-c"});
    auto partial = collection("Partial", "", {"asset-x"});
    nlohmann::json complete = nlohmann::json::array(
        {nlohmann::json::array(
             {storedPiece(big, 1, 2, {"asset-c"}), storedPiece(big, 0, 2, {"asset-a", "asset-b"})}),
         nlohmann::json::array({storedPiece(partial, 0, 2, {"asset-x"})})});
    const auto good = folder / "good.json";
    (void)platform::FileSystem::writeAtomically(
        good, nlohmann::json{{"pieces", nlohmann::json::object()}, {"complete", complete}}.dump());
    ZelkoCollectionStore store(good);
    const auto all = store.assembledCollections();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].memberAssetIDs, (std::vector<std::string>{"asset-a", "asset-b", "asset-c"}));

    const auto broken = folder / "broken.json";
    (void)platform::FileSystem::writeAtomically(broken,
                                                "{\"pieces\": {}, \"complete\": [[{\"name\": 1}]]");
    EXPECT_TRUE(ZelkoCollectionStore(broken).assembledCollections().empty());
    EXPECT_TRUE(ZelkoCollectionStore(folder / "missing.json").assembledCollections().empty());
}

}  // namespace
}  // namespace quillmarsh
