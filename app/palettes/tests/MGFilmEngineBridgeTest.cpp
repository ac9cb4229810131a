#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "app/palettes/MGFilmEngineBridge.hpp"
#include "app/palettes/MGFilmEngineXPC.hpp"

namespace quillmarsh {
namespace {

TEST(MGFilmEngineBridge, ThisBuildHasNoEngineAndSaysNothing) {
    MGFilmEngineBridge::resetForTesting();
    EXPECT_FALSE(MGFilmEngineBridge::extensionEngineBuild());
    MGFilmEngineBridge::setStatus(4, 3, std::string("x"));
    EXPECT_EQ(MGFilmEngineBridge::status(), 0);
    EXPECT_EQ(MGFilmEngineBridge::pluginCount(), 0);
    EXPECT_EQ(MGFilmEngineBridge::statusDetail(), std::nullopt);
    EXPECT_EQ(MGFilmEngineBridge::statusSummary(), "");
    MGFilmEngineBridge::setBackend(nullptr);
    EXPECT_EQ(MGFilmEngineBridge::backend(), nullptr);
}

TEST(MGFilmEngineBridge, StatusSentences) {
    struct Case {
        int status, count;
        std::optional<std::string> detail;
        std::string sentence;
    };
    const Case cases[] = {
        {0, 5, std::nullopt, ""},
        {1, 0, std::nullopt, "Film engine: starting\u2026"},
        {2, 0, std::nullopt, "Film engine: the extension is not registered with the system."},
        {3, 0, std::string(""), "Film engine: not reachable."},
        {3, 0, std::nullopt, "Film engine: not reachable."},
        {3, 0, std::string("interrupted"), "Film engine: not reachable (interrupted)."},
        {4, 0, std::string("ignored"),
         "Film engine: running, with no effects bundled in this version."},
        {4, 1, std::nullopt, "Film engine: running, 1 effect available."},
        {4, 2, std::nullopt, "Film engine: running, 2 effects available."},
        {4, -1, std::nullopt, "Film engine: running, -1 effects available."},
        {9, 1, std::nullopt, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MGFilmEngineBridge::statusSentence(c.status, c.count, c.detail), c.sentence);
}

TEST(MGFilmEngineXPC, OnlyPlainValuesTravelInTheRestrictedArguments) {
    using D = MGFilmEngineXPCInterface::Direction;
    const MGFilmEngineXPCInterface interface = MGMakeFilmEngineXPCInterface();
    EXPECT_EQ(interface.restricted.size(), 6u);
    EXPECT_EQ(interface.selectors.front(), "scanAndDescribeWithReply:");
    EXPECT_EQ(interface.selectors.back(), "renderPlugin:surface:params:reply:");
    EXPECT_TRUE(interface.isRestricted("renderPlugin:surface:params:reply:", 2, D::call));
    EXPECT_FALSE(interface.isRestricted("renderPlugin:surface:params:reply:", 1, D::call));
    EXPECT_TRUE(interface.isRestricted("parametersForPlugin:reply:", 0, D::reply));
    EXPECT_FALSE(interface.isRestricted("parametersForPlugin:reply:", 0, D::call));

    const platform::Value plain(platform::ValueMap{
        {"gain",
         platform::Value(platform::ValueArray{platform::Value(1.5), platform::Value(true)})},
        {"mode", platform::Value(std::string("soft"))}});
    const platform::Value withData(platform::ValueMap{
        {"blob", platform::Value(platform::ValueArray{platform::Value(platform::Data{1, 2})})}});
    const char* params = "beginLiveInstanceForPlugin:params:reply:";
    EXPECT_TRUE(interface.allows(params, 1, D::call, plain));
    EXPECT_FALSE(interface.allows(params, 1, D::call, withData));
    EXPECT_TRUE(interface.allows(params, 0, D::call, withData));
}

}  // namespace
}  // namespace quillmarsh
