/*
 * Checks the back and forward lists of folder navigation. Both lists keep their nearest entry
 * last, and the open folder is in neither: the caller passes it to each step, and the step files
 * it in the list that leads back to it. Back and forward return the folder to open, or nothing
 * when their list is empty.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/folders/NavigationHistory.hpp"

namespace quillmarsh {
namespace {

using platform::URL;

URL dir(const std::string& name) {
    return URL::fileURL("/p/" + name, true);
}

std::vector<URL> dirs(std::initializer_list<const char*> names) {
    std::vector<URL> urls;
    for (const char* name : names) urls.push_back(dir(name));
    return urls;
}

// Each step is applied with `current` open; `opened` is what the step gives.
TEST(NavigationHistory, StepsMoveTheOpenFolderBetweenTheLists) {
    enum class Step { push, back, forward };
    // One step with its starting lists, the folder open at the time, the folder the step should
    // return and both lists afterwards.
    struct Case {
        const char* name;
        std::vector<URL> back, forward;
        Step step;
        std::optional<URL> current;
        std::optional<URL> opened;
        std::vector<URL> backAfter, forwardAfter;
    };
    // For example, back from c with {a, b} returns b, leaves {a} and puts c on the forward list.
    // With nothing open there is nothing to file, so the forward list stays as it was. With an
    // empty back list the open folder is not filed either.
    const Case cases[] = {
        {"push records the open folder and drops forward",
         dirs({"a"}),
         dirs({"x"}),
         Step::push,
         dir("b"),
         std::nullopt,
         dirs({"a", "b"}),
         {}},
        {"push with nothing open only drops forward",
         dirs({"a"}),
         dirs({"x"}),
         Step::push,
         std::nullopt,
         std::nullopt,
         dirs({"a"}),
         {}},
        {"back opens the last entry",
         dirs({"a", "b"}),
         {},
         Step::back,
         dir("c"),
         dir("b"),
         dirs({"a"}),
         dirs({"c"})},
        {"back with nothing open",
         dirs({"a"}),
         dirs({"x"}),
         Step::back,
         std::nullopt,
         dir("a"),
         {},
         dirs({"x"})},
        {"back on an empty list changes nothing",
         {},
         dirs({"x"}),
         Step::back,
         dir("c"),
         std::nullopt,
         {},
         dirs({"x"})},
        {"forward opens the last forward entry", dirs({"a"}), dirs({"c", "b"}), Step::forward,
         dir("x"), dir("b"), dirs({"a", "x"}), dirs({"c"})},
        {"forward on an empty list changes nothing",
         dirs({"a"}),
         {},
         Step::forward,
         dir("x"),
         std::nullopt,
         dirs({"a"}),
         {}},
    };
    for (const auto& c : cases) {
        NavigationHistory history(c.back, c.forward);
        // Stays empty for a push, which returns no folder to open.
        std::optional<URL> opened;
        switch (c.step) {
            case Step::push:
                history.push(c.current);
                break;
            case Step::back:
                opened = history.back(c.current);
                break;
            case Step::forward:
                opened = history.forward(c.current);
                break;
        }
        EXPECT_EQ(opened, c.opened) << c.name;
        EXPECT_EQ(history.backList(), c.backAfter) << c.name;
        EXPECT_EQ(history.forwardList(), c.forwardAfter) << c.name;
    }
}

// Starting at c with {a, b}, back returns b and files c under forward. Going forward from b then
// files b again and returns c, which restores both lists exactly.
TEST(NavigationHistory, BackThenForwardReturnsToTheSameLists) {
    NavigationHistory history(dirs({"a", "b"}), {});
    const auto before = history;
    const auto back = history.back(dir("c"));
    ASSERT_EQ(back, dir("b"));
    EXPECT_EQ(history.forward(back), dir("c"));
    EXPECT_EQ(history, before);
    // Gives the folder that back would open. An empty history gives none.
    EXPECT_EQ(history.previous(), dir("b"));
    EXPECT_EQ(NavigationHistory().previous(), std::nullopt);
}

TEST(NavigationHistory, ForgetAndRemapTouchBothLists) {
    NavigationHistory history(dirs({"a", "old", "b"}), dirs({"old", "c"}));
    // The count covers both lists: "old" is removed once from each, which makes 2.
    EXPECT_EQ(history.forget([](const URL& url) { return url == dir("old"); }), 2u);
    EXPECT_EQ(history, NavigationHistory(dirs({"a", "b"}), dirs({"c"})));
    // Returning nothing keeps an entry unchanged, so a stays while b and c are replaced in place.
    history.remap([](const URL& url) -> std::optional<URL> {
        if (url == dir("b") || url == dir("c")) return URL::fileURL(url.path() + "2", true);
        return std::nullopt;
    });
    EXPECT_EQ(history, NavigationHistory(dirs({"a", "b2"}), dirs({"c2"})));
}

}  // namespace
}  // namespace quillmarsh
