#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "camera-raw/MGFileOrientationHint.hpp"

namespace cameraraw {
namespace {

std::atomic<int> hookAnswer{0};
std::atomic<int> hookCalls{0};

int fixedHook(const char*) {
    ++hookCalls;
    return hookAnswer.load();
}

struct HintCase {
    const char* name;
    bool installed;
    const char* path;
    int answer;
    int expected;
};

TEST(MGFileOrientationHintTest, AcceptsOnlyAnswersOneToEightForAPath) {
    const HintCase cases[] = {
        {"no hook", false, "/p/a.cr2", 6, 1},
        {"answer 1", true, "/p/a.cr2", 1, 1},
        {"answer 6", true, "/p/a.cr2", 6, 6},
        {"answer 8", true, "/p/a.cr2", 8, 8},
        {"answer 0", true, "/p/a.cr2", 0, 1},
        {"answer 9", true, "/p/a.cr2", 9, 1},
        {"negative answer", true, "/p/a.cr2", -3, 1},
        {"null path", true, nullptr, 6, 1},
        {"empty path", true, "", 6, 1},
    };
    for (const HintCase& c : cases) {
        SCOPED_TRACE(c.name);
        MGSetOrientationHook(c.installed ? &fixedHook : nullptr);
        hookAnswer = c.answer;
        EXPECT_EQ(MGFileOrientationHint(c.path), c.expected);
    }
    MGSetOrientationHook(nullptr);
}

TEST(MGFileOrientationHintTest, NullPathNeverReachesTheHook) {
    MGSetOrientationHook(&fixedHook);
    hookCalls = 0;
    MGFileOrientationHint(nullptr);
    EXPECT_EQ(hookCalls.load(), 0);
    MGSetOrientationHook(nullptr);
}

}  // namespace
}  // namespace cameraraw
