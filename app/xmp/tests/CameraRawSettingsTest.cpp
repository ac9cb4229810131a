/*
 * Pins down the camera raw settings record: the values a new record starts with, the table that
 * describes its fields, and the JSON form of the crop rectangle. The table test gathers names and
 * flag totals in one pass, then compares them with fixed numbers. The tests share no state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "app/xmp/CameraRawSettings.hpp"

namespace quillmarsh {
namespace {

TEST(XMPCameraRawSettingsTest, ANewRecordHoldsTheDefaults) {
    CameraRawSettings s;
    EXPECT_FALSE(s.hasSettings);
    EXPECT_FALSE(s.hasCrop);
    EXPECT_EQ(s.brightness, 50.0);
    for (auto zero : {s.exposure2012, s.contrast, s.contrast2012, s.highlights, s.highlights2012,
                      s.shadows, s.shadows2012, s.whites, s.whites2012, s.blacks, s.blacks2012,
                      s.clarity, s.clarity2012, s.dehaze, s.texture}) {
        EXPECT_EQ(zero, 0.0);
    }
    EXPECT_FALSE(s.exposure);
    EXPECT_FALSE(s.temperature);
    EXPECT_FALSE(s.toneCurvePV2012);
    EXPECT_FALSE(s.lutEnabled);
}

// The table is what the parser and the packet builder read: one entry per
// field, one field per entry, the own keys and the read set as stored.
TEST(XMPCameraRawSettingsTest, TheFieldTableCoversEveryFieldOnce) {
    std::set<std::string_view> names;
    int own = 0, read = 0, written = 0;
    for (const auto& f : cameraRawFields) {
        names.insert(f.property);
        // The member is compared as a variant of member pointers, so a match means the same type
        // and the same field; a field entered twice would count 2.
        EXPECT_EQ(std::ranges::count(cameraRawFields, f.member, &CameraRawField::member), 1)
            << f.property;
        own += f.property.starts_with("MG");
        read += f.read;
        written += f.written;
    }
    // The set drops duplicates, so equal sizes mean that no property name occurs twice.
    EXPECT_EQ(names.size(), cameraRawFields.size());
    // Adding a field or changing its flags can shift these totals, so they change together with
    // the table.
    EXPECT_EQ(own, 27);
    EXPECT_EQ(read, 97);
    EXPECT_EQ(written, 157);
    EXPECT_EQ(cameraRawFields.front().property, "Version");
    EXPECT_EQ(cameraRawFields.back().property, "MGDenoise");
    auto orientation = std::ranges::find(cameraRawFields, "Orientation", &CameraRawField::property);
    ASSERT_NE(orientation, cameraRawFields.end());
    EXPECT_FALSE(orientation->read || orientation->written);
}

TEST(XMPCameraRawSettingsTest, CropRectJSONNeedsAllFourEdges) {
    RawCropRect rect{0.25f, 0.125f, 0.75f, 1.0f};
    nlohmann::json json = rect.toJSON();
    // These edges are exact binary fractions, so the float values survive the trip through JSON
    // and plain equality holds.
    EXPECT_EQ(json,
              nlohmann::json::parse(R"({"left":0.25,"top":0.125,"right":0.75,"bottom":1.0})"));
    EXPECT_EQ(RawCropRect::fromJSON(json), rect);

    auto withoutBottom = json;
    withoutBottom.erase("bottom");
    EXPECT_FALSE(RawCropRect::fromJSON(withoutBottom));
    auto textEdge = json;
    textEdge["left"] = "0.25";
    EXPECT_FALSE(RawCropRect::fromJSON(textEdge));
    EXPECT_FALSE(RawCropRect::fromJSON(nlohmann::json::array({0, 0, 1, 1})));
    EXPECT_EQ(RawCropRect{}, (RawCropRect{0, 0, 1, 1}));
}

}  // namespace
}  // namespace quillmarsh
