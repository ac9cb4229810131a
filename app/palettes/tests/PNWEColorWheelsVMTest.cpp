#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "app/palettes/PNWEColorWheelsVM.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

// The three callbacks of an owner, counted.
struct Recorder {
    int begins = 0;
    int commits = 0;
    std::vector<std::vector<float>> live;
    void bind(PNWEColorWheelsVM& vm) {
        vm.bind([this] { ++begins; }, [this](std::vector<float> v) { live.push_back(v); },
                [this] { ++commits; });
    }
};

TEST(PNWEColorWheelsVM, LoadDecodesWithDefaultsAndClamps) {
    auto vm = std::make_shared<PNWEColorWheelsVM>();
    PNWEColorWheelsVM::Wheels wheels{};
    wheels[2].exp = 0.5;
    wheels[0].x = 0.3;
    vm->setWheels(wheels);
    vm->load({});
    EXPECT_EQ(vm->wheels()[0], PNWEColorWheelsVM::Wheel{});
    EXPECT_EQ(vm->wheels()[2].exp, 0.5);
    EXPECT_EQ(vm->range(), PNWEColorWheelsVM::defaultRange);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::size_t at;
        float value;
        double wheelSat1;
        double range0;
    };
    const Case cases[] = {
        {13, nan, 1, 0.12},
        {13, 7.5f, 4, 0.12},
        {13, -0.3f, 0, 0.12},
        {16, 0.01f, 1, 0.05},
        {16, std::numeric_limits<float>::infinity(), 1, 0.12},
    };
    for (const auto& c : cases) {
        std::vector<float> list(19, 0.0f);
        for (std::size_t i = 12; i < 16; ++i) list[i] = 1;
        list[16] = 0.12f;
        list[17] = list[18] = 0.22f;
        list[c.at] = c.value;
        vm->load(list);
        EXPECT_FLOAT_EQ(vm->wheels()[1].sat, c.wheelSat1) << c.at << " " << c.value;
        EXPECT_NEAR(vm->range()[0], c.range0, 1e-7);
    }
    std::vector<float> longList(25, 0.3f);
    vm->load(longList);
    EXPECT_NEAR(vm->range()[2], 0.3, 1e-7);
    EXPECT_NEAR(vm->valueArrays()[0], 0.3, 1e-7);
    EXPECT_EQ(vm->valueArrays().size(), 19u);
}

TEST(PNWEColorWheelsVM, ABurstGivesOneBeginItsChangesAndOneCommitAfterTheQuietTime) {
    platform::testing::TestTimeScope time;
    auto vm = std::make_shared<PNWEColorWheelsVM>();
    Recorder owner;
    owner.bind(*vm);
    vm->setWheel(0, {0.5, 0, 0, 0, 1});
    vm->emitLiveChange();
    time.advanceAndRun(0.1);
    vm->setWheel(0, {0.6, 0, 0, 0, 1});
    vm->emitLiveChange();
    // A load from the editor while the gesture is open changes nothing.
    vm->load({});
    EXPECT_EQ(vm->wheels()[0].x, 0.6);
    time.advanceAndRun(0.21);
    EXPECT_EQ(owner.commits, 0);
    time.advanceAndRun(0.02);
    EXPECT_EQ(owner.begins, 1);
    ASSERT_EQ(owner.live.size(), 2u);
    EXPECT_FLOAT_EQ(owner.live[1][0], 0.6f);
    EXPECT_EQ(owner.commits, 1);
    EXPECT_FALSE(vm->gestureOpen());
    // Nothing open: finishing calls nothing.
    vm->finishGesture();
    EXPECT_EQ(owner.commits, 1);
}

TEST(PNWEColorWheelsVM, BindingAnotherOwnerCommitsToThePreviousOne) {
    platform::testing::TestTimeScope time;
    auto vm = std::make_shared<PNWEColorWheelsVM>();
    Recorder first, second;
    first.bind(*vm);
    vm->resetWheel(1);
    second.bind(*vm);
    EXPECT_EQ(first.commits, 1);
    time.advanceAndRun(1);
    EXPECT_EQ(first.commits, 1);
    EXPECT_EQ(second.commits, 0);
    EXPECT_TRUE(vm->isPhoto());
    EXPECT_EQ(vm->statusNote(), "");

    vm->bind(nullptr, nullptr, nullptr);
    EXPECT_FALSE(vm->isPhoto());
    EXPECT_FALSE(vm->canApply());
    EXPECT_FALSE(vm->chromaEnabled());
    EXPECT_EQ(vm->statusNote(), "No image");
    vm->resetWheel(0);
    EXPECT_FALSE(vm->gestureOpen());
    time.advanceAndRun(1);
    EXPECT_EQ(second.live.size(), 0u);
}

TEST(PNWEColorWheelsVM, ResetsAndTheNeutralTest) {
    platform::testing::TestTimeScope time;
    auto vm = std::make_shared<PNWEColorWheelsVM>();
    Recorder owner;
    owner.bind(*vm);
    EXPECT_TRUE(vm->isNeutral());
    vm->setRange(1, 0.4);
    EXPECT_TRUE(vm->isNeutral());
    vm->setWheel(3, {0.2, 0.1, 1.5, 0, 2});
    vm->setRange(0, 0.3);
    EXPECT_FALSE(vm->isNeutral());
    vm->resetWheel(5);
    EXPECT_TRUE(owner.live.empty());
    vm->resetWheel(3);
    EXPECT_EQ(vm->wheels()[3], PNWEColorWheelsVM::Wheel{});
    EXPECT_EQ(vm->range()[0], 0.3);
    vm->resetWheel(0);
    EXPECT_EQ(vm->range()[0], 0.12);
    EXPECT_EQ(vm->range()[1], 0.4);
    EXPECT_EQ(owner.live.size(), 2u);
    vm->setGrade(0, 0, 0, 1.2, 0, 0);
    EXPECT_FALSE(vm->isNeutral());
    vm->resetAll();
    EXPECT_TRUE(vm->isNeutral());
    EXPECT_EQ(vm->range(), PNWEColorWheelsVM::defaultRange);
}

TEST(PNWEColorWheelsVM, ObserversHearOnlyRealChanges) {
    auto vm = std::make_shared<PNWEColorWheelsVM>();
    int changes = 0;
    platform::Subscription subscription = vm->observe([&] { ++changes; });
    vm->load({});
    EXPECT_EQ(changes, 0);
    vm->setActiveWheel(1);
    EXPECT_EQ(changes, 1);
    subscription.cancel();
    vm->setActiveWheel(2);
    EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace quillmarsh
