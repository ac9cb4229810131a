#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <fstream>
#include <random>

#include "app/search/PeopleEngine.hpp"
#include "platform/FaceEngine.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace quillmarsh {
namespace {

using Groups = std::vector<std::vector<int>>;

// A unit vector at `degrees` in a plane: the cosine of two such vectors is
// the cosine of their angle, so distances are easy to set.
std::vector<float> at(double degrees) {
    const double r = degrees * M_PI / 180;
    return {static_cast<float>(std::cos(r)), static_cast<float>(std::sin(r))};
}

TEST(PeopleEngineTest, EmbeddingBlobsRoundTripAndOddLengthsReadAsNone) {
    const std::vector<float> v{0.25f, -1.5f, 3.0e-8f};
    EXPECT_EQ(PeopleEngine::embedding(PeopleEngine::embeddingBlob(v)), v);
    EXPECT_EQ(PeopleEngine::embedding(std::vector<std::uint8_t>(512))->size(), 128u);
    for (std::size_t size : {0u, 3u, 513u})
        EXPECT_FALSE(PeopleEngine::embedding(std::vector<std::uint8_t>(size)));
    EXPECT_EQ(PeopleEngine::groupDistance({1, 0}, 1, {1, 0, 0}, 1), FLT_MAX);
    EXPECT_EQ(PeopleEngine::groupDistance({}, 1, {}, 1), FLT_MAX);
}

TEST(PeopleEngineTest, ModelsAreThereOnlyWithEveryFileInTheirFolder) {
    const auto folder = platform::testing::makeScratchFolder("models");
    EXPECT_FALSE(PeopleEngine::modelsAvailable(folder));
    const auto& files = platform::FaceEngine::modelFiles();
    for (std::size_t i = 0; i + 1 < files.size(); ++i) std::ofstream(folder / files[i]) << "x";
    EXPECT_FALSE(PeopleEngine::modelsAvailable(folder));
    std::ofstream(folder / "other.bin") << "x";
    EXPECT_FALSE(PeopleEngine::modelsAvailable(folder));
    std::ofstream(folder / files.back());  // empty
    EXPECT_FALSE(PeopleEngine::modelsAvailable(folder));
    std::ofstream(folder / files.back()) << "x";
    EXPECT_TRUE(PeopleEngine::modelsAvailable(folder));
}

TEST(PeopleEngineTest, ThePeopleFeaturesNeedTheHelperAndItsModels) {
    const auto runner = platform::testing::makeScratchFolder("model-runner");
    ::setenv("QUILLMARSH_MODEL_RUNNER", runner.c_str(), 1);
    EXPECT_FALSE(PeopleEngine::modelsAvailable());  // no script
    std::ofstream(runner / "runner.js") << "";
    EXPECT_FALSE(PeopleEngine::modelsAvailable());  // no models, no packages to take them from
    const auto packaged = runner / "node_modules/@vladmandic/face-api/model";
    std::filesystem::create_directories(packaged);
    for (const auto& name : platform::FaceEngine::modelFiles()) std::ofstream(packaged / name) << "x";
    EXPECT_TRUE(PeopleEngine::modelsAvailable());
    const std::string path = std::getenv("PATH");
    ::setenv("PATH", runner.c_str(), 1);  // no Node.js
    EXPECT_FALSE(PeopleEngine::modelsAvailable());
    ::setenv("PATH", path.c_str(), 1);
    ::unsetenv("QUILLMARSH_MODEL_RUNNER");
}

TEST(PeopleEngineTest, GroupsFormBelowTheThresholdAndVetoesHold) {
    // 1 - cos(56.6 deg) ~ 0.449, 1 - cos(57.4 deg) ~ 0.461.
    struct Case {
        const char* name;
        std::vector<std::vector<float>> vectors;
        float threshold;
        Groups expected;
    };
    const std::vector<Case> cases = {
        {"none", {}, 0.45f, {}},
        {"one", {at(0)}, 0.45f, {{0}}},
        {"0.449 apart", {at(0), at(56.6)}, 0.45f, {{0, 1}}},
        {"0.461 apart", {at(0), at(57.4)}, 0.45f, {{0}, {1}}},
        {"nearest pair first, then the third joins the average",
         {at(0), at(50), at(10)},
         0.45f,
         {{0, 2, 1}}},
        {"equal distances: the first pair in index order",
         {at(0), at(20), at(40)},
         0.1f,
         {{0, 1}, {2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PeopleEngine::agglomerate(c.vectors, std::vector<int>(c.vectors.size(), 1),
                                            c.threshold),
                  c.expected);
    }
    // Indexes 0 and 1 may never meet: 1 and 2 are nearest and merge, then
    // 0 may not join them.
    const auto veto = [](const std::vector<int>& a, const std::vector<int>& b) {
        auto has = [](const std::vector<int>& g, int i) {
            return std::find(g.begin(), g.end(), i) != g.end();
        };
        return !((has(a, 0) && has(b, 1)) || (has(a, 1) && has(b, 0)));
    };
    EXPECT_EQ(PeopleEngine::agglomerate({at(0), at(5), at(3)}, {1, 1, 1}, 0.45f, veto),
              (Groups{{0}, {1, 2}}));
}

TEST(PeopleEngineTest, RowMinimaGiveTheSameGroupsAsAScanOfEveryPair) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1, 1);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const int n = 40 + round * 7;
        std::vector<std::vector<float>> vectors;
        std::vector<int> counts;
        for (int i = 0; i < n; ++i) {
            // Few distinct vectors, so equal distances and ties are common.
            std::vector<float> v(4);
            for (auto& x : v) x = std::round(value(random) * 2) / 2;
            vectors.push_back(v);
            counts.push_back(1 + i % 3);
        }
        const auto veto = [round](const std::vector<int>& a, const std::vector<int>& b) {
            return round % 2 == 0 || (a.size() + b.size()) % 5 != 0;
        };
        for (float threshold : {0.3f, 0.5f, 1.2f})
            EXPECT_EQ(PeopleEngine::agglomerate(vectors, counts, threshold, veto),
                      PeopleEngine::agglomerateByFullScan(vectors, counts, threshold, veto));
    }
}

}  // namespace
}  // namespace quillmarsh
