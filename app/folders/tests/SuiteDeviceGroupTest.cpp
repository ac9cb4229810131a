/*
 * Checks how catalog entries are gathered into one group per device. An entry with a device ID is
 * grouped by it; one without an ID joins a known device only if platform and name point to exactly
 * one, and otherwise falls into a group keyed by platform and name. Groups and the entries inside
 * them are ordered newest first. Each case is a plain input and output table, and a single loop
 * compares them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/folders/BrowserSuiteDocuments.hpp"

namespace quillmarsh {
namespace {

// Dates are small numbers used only for ordering, where a larger one is newer. An empty device ID
// stands for an entry stored without one.
SuiteCatalogEntry deviceGroupEntry(const std::string& name, double date, const std::string& deviceID,
                                   const std::string& deviceName, const std::string& platform = "macos") {
    SuiteCatalogEntry entry;
    entry.name = name;
    entry.modifiedAt = platform::Date::fromReference(date);
    entry.deviceID = deviceID;
    entry.deviceName = deviceName;
    entry.platform = platform;
    return entry;
}

// The id shows how the group was formed: "id|M1" comes from a device ID, "name|macos|Mac" from
// platform and name.
struct DeviceGroupExpectation {
    std::string id;
    std::string deviceName;
    std::string platform;
    std::vector<std::string> names;
};

struct DeviceGroupCase {
    const char* what;
    std::vector<SuiteCatalogEntry> entries;
    std::vector<DeviceGroupExpectation> groups;
};

TEST(SuiteDeviceGroup, GroupsByDeviceInfersMissingIDsAndOrdersNewestFirst) {
    // With M1 and M2 both called Mac, an entry without an ID could belong to either, so c and d
    // form their own group, which comes first because d has date 40. In the renamed case, a joins
    // M1 through the older name that c still carries, yet the group is called New, since b is the
    // newest entry with an ID. With equal dates, "Mac 2" precedes "Mac 10" because numbers in
    // names compare by value, and equal names fall back to the key, giving A, B, Y.
    const std::vector<DeviceGroupCase> cases = {
        {"empty input", {}, {}},
        {"one device, older entries without its ID join it",
         {deviceGroupEntry("a", 30, "M1", "Mac"), deviceGroupEntry("b", 20, "", "Mac"),
          deviceGroupEntry("c", 10, "", "Mac")},
         {{"id|M1", "Mac", "macos", {"a", "b", "c"}}}},
        {"two devices of one name: the ID-less entries form their own group",
         {deviceGroupEntry("a", 30, "M1", "Mac"), deviceGroupEntry("b", 25, "M2", "Mac"),
          deviceGroupEntry("c", 20, "", "Mac"), deviceGroupEntry("d", 40, "", "Mac")},
         {{"name|macos|Mac", "Mac", "macos", {"d", "c"}},
          {"id|M1", "Mac", "macos", {"a"}},
          {"id|M2", "Mac", "macos", {"b"}}}},
        {"no IDs: by platform and name, an empty name per platform",
         {deviceGroupEntry("a", 30, "", "Pad", "ios"), deviceGroupEntry("b", 20, "", "", "ios"),
          deviceGroupEntry("c", 10, "", "", "macos"), deviceGroupEntry("d", 5, "", "Pad", "macos")},
         {{"name|ios|Pad", "Pad", "ios", {"a"}},
          {"name|ios|", "", "ios", {"b"}},
          {"name|macos|", "", "macos", {"c"}},
          {"name|macos|Pad", "Pad", "macos", {"d"}}}},
        {"an ID on another platform is not borrowed",
         {deviceGroupEntry("a", 30, "P1", "Pad", "ios"), deviceGroupEntry("b", 20, "", "Pad", "macos")},
         {{"id|P1", "Pad", "ios", {"a"}}, {"name|macos|Pad", "Pad", "macos", {"b"}}}},
        {"renamed device: the newest entry with an ID names the group",
         {deviceGroupEntry("a", 40, "", "Old"), deviceGroupEntry("b", 30, "M1", "New"),
          deviceGroupEntry("c", 20, "M1", "Old"), deviceGroupEntry("d", 10, "", "New")},
         {{"id|M1", "New", "macos", {"a", "b", "c", "d"}}}},
        {"no entry with an ID: the newest names the group",
         {deviceGroupEntry("a", 20, "", "Pad", "ios"), deviceGroupEntry("b", 30, "", "Pad", "ios")},
         {{"name|ios|Pad", "Pad", "ios", {"b", "a"}}}},
        {"input out of order is sorted newest first, ties kept stable",
         {deviceGroupEntry("a", 10, "M1", "Mac"), deviceGroupEntry("b", 30, "M1", "Mac"),
          deviceGroupEntry("c", 10, "M1", "Mac")},
         {{"id|M1", "Mac", "macos", {"b", "a", "c"}}}},
        {"equal dates: names by value, then keys",
         {deviceGroupEntry("a", 10, "X", "Mac 10"), deviceGroupEntry("b", 10, "Y", "Mac 2"),
          deviceGroupEntry("c", 10, "B", "Mac 2"), deviceGroupEntry("d", 10, "A", "Mac 2")},
         {{"id|A", "Mac 2", "macos", {"d"}},
          {"id|B", "Mac 2", "macos", {"c"}},
          {"id|Y", "Mac 2", "macos", {"b"}},
          {"id|X", "Mac 10", "macos", {"a"}}}},
    };
    for (const auto& test : cases) {
        // Adds the case's description to any failure inside the loop, since the checks below do
        // not name it.
        SCOPED_TRACE(test.what);
        const auto groups = SuiteDeviceGroup::groups(test.entries);
        // Stops on a size mismatch, because the loop indexes both vectors with the same counter.
        ASSERT_EQ(groups.size(), test.groups.size());
        for (std::size_t i = 0; i < groups.size(); ++i) {
            EXPECT_EQ(groups[i].id, test.groups[i].id);
            EXPECT_EQ(groups[i].deviceName, test.groups[i].deviceName);
            EXPECT_EQ(groups[i].platform, test.groups[i].platform);
            // Comparing the names as a list checks the order within the group as well as its
            // members.
            std::vector<std::string> names;
            for (const auto& entry : groups[i].entries) names.push_back(entry.name);
            EXPECT_EQ(names, test.groups[i].names);
        }
    }
}

}  // namespace
}  // namespace quillmarsh
