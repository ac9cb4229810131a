/*
 * Checks the accessibility items of the raw edit view in both editor variants: their identifiers,
 * labels and values, and the actions that assistive tools perform through them. Items are built
 * anew from the current state and layout at each request, so a test asks for the list again after
 * it changes something. Actions go in by slider number, wheel number or button code, and their
 * effect is read back from the view, the undo stack and the change counter of the shared fixture.
 */
#include <gtest/gtest.h>

#include <set>

#include "raw-editor/RawEditAccessibility.hpp"
#include "raw-editor/tests/EditViewTestSupport.hpp"

namespace {

using namespace cameraraw;

// The parameter picks the editor variant that the base fixture builds, so each test body runs once
// per variant.
class RawEditAccessibilityTest : public cameraraw::testing::EditViewTest,
                                 public ::testing::TestWithParam<EditorVariant> {
protected:
    RawEditAccessibilityTest() : EditViewTest(GetParam()) {}
    // Returns a pointer into the given list, or null when no item has the identifier. The list has
    // to outlive the pointer, so keep it in a variable and do not pass a temporary.
    const MGRawAXItem* find(const std::vector<MGRawAXItem>& items, const std::string& id) {
        for (const auto& item : items)
            if (item.identifier == id) return &item;
        return nullptr;
    }
};

TEST_P(RawEditAccessibilityTest, EveryItemHasItsOwnIdentifierAndARectangle) {
    auto host = std::make_shared<MGCameraRawHost>();
    host->editViewPrimaryActionTitle = [](MGDaveRodEditView&) { return std::string("Send"); };
    view_->setHost(host);
    const auto items = view_->axItems();
    std::set<std::string> ids;
    for (const auto& item : items) {
        // insert() reports false for an identifier already in the set, which is how a duplicate is
        // caught.
        EXPECT_TRUE(ids.insert(item.identifier).second) << item.identifier;
        EXPECT_FALSE(item.rect.empty()) << item.identifier;
    }
    // Reset boxes go by their control's name; those of sharpening's and
    // vignetting's "Amount" stay apart by the slider index.
    ASSERT_TRUE(find(items, "reset.12.Amount"));
    ASSERT_TRUE(find(items, "reset.19.Amount"));
    EXPECT_FALSE(find(items, "reset.Amount"));
    EXPECT_EQ(find(items, "reset.12.Amount")->label, "Reset Amount");
    for (const char* name : {"Exposure", "Desat gray", "Color grading", "Crop"}) {
        const MGRawAXItem* reset = find(items, std::string("reset.") + name);
        ASSERT_TRUE(reset) << name;
        EXPECT_EQ(reset->label, std::string("Reset ") + name);
    }
    EXPECT_EQ(find(items, "slider.0.Exposure")->value, "0.00");
    EXPECT_EQ(find(items, "preview")->label, "p.dng");
    EXPECT_TRUE(find(items, "tool.zoom")->on);
    EXPECT_FALSE(find(items, "colorGrading.open"));  // no row in this layout
    // The wheels are named as the panel labels them.
    for (const char* name : {"Shadows", "Highlights", "Global"}) {
        const MGRawAXItem* wheel = find(items, std::string("grading.") + name + ".wheel");
        ASSERT_TRUE(wheel) << name;
        EXPECT_EQ(wheel->label, std::string(name) + " color wheel");
        const MGRawAXItem* luma = find(items, std::string("grading.") + name + ".luminance");
        ASSERT_TRUE(luma) << name;
        EXPECT_EQ(luma->label, std::string(name) + " luminance");
    }
    // A host's primary action adds the seventh footer slot to the main
    // editor; the system-engine editor takes no host and has six.
    const MGRawAXItem* save = find(items, "footer.srgb");
    if (GetParam() == EditorVariant::mainEditor) {
        ASSERT_TRUE(save);
        EXPECT_EQ(save->code, MGRawButton::saveTIFFsRGB);
    } else {
        EXPECT_FALSE(save);
    }
    // Scrolled out of the viewport, an item keeps its rect but shows nothing.
    EXPECT_FALSE(find(items, "reset.Crop")->visibleRect.empty() &&
                 !find(items, "reset.Crop")->scrolls);
}

TEST_P(RawEditAccessibilityTest, CollapsedSectionsLeaveTheListAndPressingAHeaderBringsThemBack) {
    int layoutChanges = 0;
    view_->setAXNotifiers([](const std::string&) {}, [&] { ++layoutChanges; });
    view_->toggleSection(sectionBasic);
    view_->toggleSection(sectionCrop);
    // The section count is one past the last valid index. The call is ignored, so the layout
    // counter stays at 2.
    view_->toggleSection(kMGRawSectionCount);  // no such section
    EXPECT_EQ(layoutChanges, 2);
    auto items = view_->axItems();
    EXPECT_FALSE(find(items, "slider.0.Exposure"));
    EXPECT_FALSE(find(items, "hslCurves.open"));
    EXPECT_FALSE(find(items, "crop.tool"));
    // The header of a collapsed section stays in the list, so there is still something to press to
    // open it again.
    EXPECT_EQ(find(items, "section.Crop")->value, "collapsed");

    // Section headers are pressed with code 60 plus the section number.
    view_->axPerformCode(60 + sectionCrop);
    items = view_->axItems();
    ASSERT_TRUE(find(items, "crop.tool"));
    EXPECT_EQ(find(items, "section.Crop")->value, "expanded");
    EXPECT_FALSE(find(items, "crop.tool")->visibleRect.empty());
}

TEST_P(RawEditAccessibilityTest, ValuesAreSetAsThePanelWouldAndAnnounced) {
    std::vector<std::string> announced;
    view_->setAXNotifiers([&](const std::string& id) { announced.push_back(id); }, [] {});
    struct Case {
        int slider;
        float value, stored;
    };
    // Values are held to the slider's range: 4.98 + 0.05 is 5.03 and is stored as 5, and -1000 is
    // stored as -5.
    const Case cases[] = {{0, 4.98f + 0.05f, 5}, {3, 1, 1}, {0, -1000, -5}};
    for (const auto& c : cases) {
        view_->axSetSlider(c.slider, c.value);
        EXPECT_FLOAT_EQ(view_->axSliderValue(c.slider), c.stored) << c.slider;
    }
    // The three sets each count as a change, yet there is nothing to undo at this point.
    EXPECT_FALSE(undo_->canUndo());
    EXPECT_EQ(changes_, 3);
    // Setting the value a slider already has is not counted as a change.
    view_->axSetSlider(3, 1);
    EXPECT_EQ(changes_, 3);

    // Luminance is held to its range as well, so 2.345 is stored as 2.
    view_->axSetGradingLuma(3, 2.345f);
    EXPECT_FLOAT_EQ(view_->axGradingLuma(3), 2);
    // Within the range the value is rounded to hundredths: -0.456 becomes -0.46.
    view_->axSetGradingLuma(0, -0.456f);
    EXPECT_FLOAT_EQ(view_->axGradingLuma(0), -0.46f);
    EXPECT_EQ(announced.back(), "grading.Shadows.luminance");
    EXPECT_EQ(announced.front(), "slider.0.Exposure");
    // Takes back only the last step. Wheel 0 returns to 0, while wheel 3 keeps the 2 that is read
    // below as "+2.00".
    undo_->undo();
    EXPECT_FLOAT_EQ(view_->axGradingLuma(0), 0);

    MGRawAXItem item;
    item.identifier = "grading.Global.luminance";
    // The item is looked up by its identifier alone and its value filled in. An identifier that
    // matches nothing returns false.
    ASSERT_TRUE(view_->axRefreshItem(item));
    EXPECT_EQ(item.value, "+2.00");
    item.identifier = "nothing.here";
    EXPECT_FALSE(view_->axRefreshItem(item));
}

TEST_P(RawEditAccessibilityTest, WheelsReadTheirHueAndButtonsPressThroughTheirCodes) {
    struct Case {
        float x, y;
        const char* text;
    };
    // The hue is measured from the upward y axis towards negative x, so (-0.2, 0) is 90 degrees
    // and (1, 0) is 270. The distance from the centre is the saturation, 0.2 giving 20%, and a
    // distance as small as 0.003 reads as neutral.
    const Case cases[] = {{0, 0.003f, "neutral"},
                          {0, 1, "hue 0 degrees, red, saturation 100%"},
                          {1, 0, "hue 270 degrees, magenta, saturation 100%"},
                          {-0.2f, 0, "hue 90 degrees, green, saturation 20%"}};
    for (const auto& c : cases) EXPECT_EQ(MGRawWheelAXValue(c.x, c.y), c.text);

    int srgbSaves = 0;
    // Counts only exports that arrive with mode 1; other modes add nothing.
    view_->setExportHandler([&](int mode) { srgbSaves += mode == 1; });
    auto host = std::make_shared<MGCameraRawHost>();
    host->editViewPrimaryActionTitle = [](MGDaveRodEditView&) { return std::string("Send"); };
    view_->setHost(host);
    view_->axPerformCode(MGRawButton::saveTIFFsRGB);
    // The system-engine editor has no such button, so the same code must do nothing there.
    EXPECT_EQ(srgbSaves, GetParam() == EditorVariant::mainEditor ? 1 : 0);
    const bool lens = view_->model().lensEnabled;
    view_->axPerformCode(44);
    EXPECT_NE(view_->model().lensEnabled, lens);

    // The chosen profile and its menu row read as the panel shows them.
    const std::string missing = "/nonexistent/broken.icc";
    // Names and paths belong together by position, and the default profile has an empty path. The
    // second path names no existing file, which is what makes that entry read as invalid.
    view_->setColorProfileNames({"sRGB (default)", "Broken"}, {"", missing});
    ASSERT_TRUE(view_->selectProfileNamed("Broken"));
    // The list has to be open, or it would have no rows to report.
    view_->axPerformCode(MGRawButton::profileList);
    const auto items = view_->axItems();
    ASSERT_TRUE(find(items, "profile"));
    EXPECT_EQ(find(items, "profile")->value, "Broken  (invalid)");
    ASSERT_TRUE(find(items, "profile.row.1"));
    EXPECT_EQ(find(items, "profile.row.1")->label, "Broken  (invalid)");
}

TEST_P(RawEditAccessibilityTest, TheSeparationStepperReadsTheModeByName) {
    // Neither editor lays the row out, so the list is given one here.
    MGRawLayout layout = view_->currentLayout();
    // A rectangle that is not empty is enough for the item to be listed.
    layout.separationDebugRow = {10, 10, 200, 30};
    MGRawEditState state = view_->refreshEditState();
    const struct {
        int mode;
        const char* value;
        bool on;
    } cases[] = {{0, "off", false},    {1, "C plate", true},   {4, "K plate", true},
                 {5, "sum C·M", true}, {6, "sum C·M·Y", true}, {7, "full sum", true},
                 {9, "off", false}};
    // Modes outside the named ones, such as 9, read as "off" just like 0.
    for (const auto& c : cases) {
        state.cmykDebug = c.mode;
        // Called directly, because the view would use its own layout, where this row is empty.
        const auto items = MGRawAXItems(state, layout, {});
        const MGRawAXItem* item = find(items, "cmyk.debug");
        ASSERT_TRUE(item) << c.mode;
        EXPECT_EQ(item->value, c.value) << c.mode;
        EXPECT_EQ(item->on, c.on) << c.mode;
    }
}

TEST_P(RawEditAccessibilityTest, ASetValueScrollsItsRowIntoSightAndARowOfTheListIsChosen) {
    // A low frame leaves part of the panel below the visible area, so there is a row to scroll to.
    view_->setFrameSize(1280, 500);
    const MGRawLayout before = view_->currentLayout();
    int slider = -1;
    // Finds the first slider whose row is laid out but ends below the viewport. Empty rows belong
    // to sliders that are not shown and are passed over.
    for (int i = 0; i < 25 && slider < 0; ++i) {
        const MGRect row = before.sliderRows[static_cast<std::size_t>(i)];
        if (!row.empty() && row.bottom > before.scrollRect.bottom) slider = i;
    }
    ASSERT_GE(slider, 0);
    const float below =
        before.sliderRows[static_cast<std::size_t>(slider)].bottom - before.scrollRect.bottom;
    view_->axSetSlider(slider, view_->axSliderValue(slider) + 0.5f);
    // The panel scrolls just far enough to leave 8 units under the row. With a row ending at 540
    // and a viewport ending at 500, it scrolls by 48 and the row then ends at 492.
    EXPECT_FLOAT_EQ(view_->panel().scroll(), below + 8);
    const MGRawLayout after = view_->currentLayout();
    EXPECT_FLOAT_EQ(after.sliderRows[static_cast<std::size_t>(slider)].bottom,
                    after.scrollRect.bottom - 8);
    // A control with no row (Saturation, or a wheel of a folded section) is
    // set without moving the panel.
    view_->axSetSlider(sliderSaturation, view_->axSliderValue(sliderSaturation) - 20);
    EXPECT_FLOAT_EQ(view_->panel().scroll(), below + 8);
    view_->toggleSection(sectionColorGrading);
    // Confirms that folding the section emptied the track; otherwise the unchanged scroll position
    // below would prove nothing.
    ASSERT_TRUE(view_->currentLayout().wheelLumaTracks[0].empty());
    view_->axSetGradingLuma(0, 0.5f);
    EXPECT_FLOAT_EQ(view_->axGradingLuma(0), 0.5f);
    EXPECT_FLOAT_EQ(view_->panel().scroll(), below + 8);

    view_->setColorProfileNames({"sRGB (default)", "Wide", "Print"},
                                {"", "/nonexistent/wide.icc", "/nonexistent/print.icc"});
    const int changes = changes_;
    view_->axPerformCode(MGRawButton::profileList);
    ASSERT_TRUE(view_->model().profileOpen);
    // Rows of the profile list have codes from 1000 up, counted from zero, so 1002 is the third
    // name, "Print". Choosing it closes the list and counts as one change.
    view_->axPerformCode(1000 + 2);
    EXPECT_FALSE(view_->model().profileOpen);
    EXPECT_EQ(view_->selectedProfileName(), "Print");
    EXPECT_EQ(changes_, changes + 1);
    view_->axPerformCode(MGRawButton::profileList);
    // Row 3 is one past the last of three profiles. The list closes, but the selection and the
    // change count stay as they were.
    view_->axPerformCode(1000 + 3);
    EXPECT_FALSE(view_->model().profileOpen);
    EXPECT_EQ(view_->selectedProfileName(), "Print");
    EXPECT_EQ(changes_, changes + 1);
}

// Without this the parameterised tests above would have no editor variant to run with.
INSTANTIATE_TEST_SUITE_P(BothEditors, RawEditAccessibilityTest,
                         cameraraw::testing::kBothEditorVariants,
                         cameraraw::testing::editorVariantName);

}  // namespace
