#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/UndoManager.hpp"
#include "raw-editor/RawEditDevelopControls.hpp"
#include "raw-editor/RawEditLayout.hpp"

namespace cameraraw {
namespace {

class RawEditDevelopControlsTest : public ::testing::Test {
protected:
    RawEditDevelopControlsTest() {
        RawEditDevelopControls::Hooks hooks;
        hooks.needsRender = [this] { ++renders_; };
        hooks.adjustmentsChanged = [this] { ++notices_; };
        hooks.state = [this]() -> const MGRawEditState& { return state_; };
        hooks.setDenoiseFlag = [this](bool on) { model_.denoise = on; };
        hooks.lensChanged = [this] { ++lensChanges_; };
        hooks.registerWheelsUndo = [] {};
        hooks.registerHSLUndo = [] {};
        hooks.resetLensProfile = [] {};
        hooks.resetCrop = [] {};
        hooks.clearHSL = [] {};
        controls_ = RawEditDevelopControls::make(model_, undo_, std::move(hooks));
    }

    RawEditorModel model_;
    MGRawEditState state_;
    std::shared_ptr<platform::UndoManager> undo_ = std::make_shared<platform::UndoManager>();
    std::shared_ptr<RawEditDevelopControls> controls_;
    int renders_ = 0, notices_ = 0, lensChanges_ = 0;
};

// Each switch's reset code sets its own field, and its undo step restores it.
TEST_F(RawEditDevelopControlsTest, EachSwitchCodeSetsAndRestoresItsOwnField) {
    namespace B = MGRawButton;
    const struct {
        int code;
        bool RawEditorModel::*field;
    } cases[] = {
        {B::gradingReset, &RawEditorModel::wheelsEnabled},
        {B::hslReset, &RawEditorModel::hslEnabled},
        {B::preserveHighlightsReset, &RawEditorModel::preserveHighlights},
        {B::preserveColorsReset, &RawEditorModel::preserveColors},
        {B::filmSimulationReset, &RawEditorModel::printSimulation},
        {B::printSimulationReset, &RawEditorModel::cmykSimulation},
        {B::denoiseReset, &RawEditorModel::denoise},
        {B::lensEnableReset, &RawEditorModel::lensEnabled},
    };
    for (const auto& c : cases) {
        const RawEditorModel before = model_;
        const bool held = model_.*c.field;
        controls_->registerUndo(c.code);
        controls_->apply(c.code, 0, !held);
        EXPECT_EQ(model_.*c.field, !held) << c.code;
        int otherChanges = 0;
        for (const auto& o : cases)
            if (o.field != c.field && model_.*o.field != before.*o.field) ++otherChanges;
        EXPECT_EQ(otherChanges, 0) << c.code;
        EXPECT_EQ(undo_->undoActionName(), std::optional<std::string>("Reset"));
        const int notices = notices_;
        undo_->undo();
        EXPECT_EQ(model_.*c.field, held) << c.code;
        EXPECT_EQ(notices_, notices + 1) << c.code;
    }
}

TEST_F(RawEditDevelopControlsTest, SlidersClampRefuseNaNAndLensSlidersRederive) {
    namespace B = MGRawButton;
    const int exposure = B::sliderResets.code(sliderExposure);
    controls_->apply(exposure, 1e9f, false);
    EXPECT_FLOAT_EQ(model_.adjust[sliderExposure], kMGAdjustSliders[sliderExposure].maxValue);
    controls_->apply(exposure, std::numeric_limits<float>::quiet_NaN(), false);
    EXPECT_FLOAT_EQ(model_.adjust[sliderExposure], kMGAdjustSliders[sliderExposure].maxValue);
    controls_->apply(exposure, -std::numeric_limits<float>::infinity(), false);
    EXPECT_FLOAT_EQ(model_.adjust[sliderExposure], kMGAdjustSliders[sliderExposure].minValue);
    EXPECT_EQ(lensChanges_, 0);
    controls_->apply(B::sliderResets.code(sliderLensVignetting), 10, false);
    EXPECT_EQ(lensChanges_, 1);
    const int renders = renders_;
    controls_->apply(B::saveTIFF, 1, true);  // not a control
    EXPECT_EQ(renders_, renders);
}

// The Global puck's reset takes only its x and y back to the centre, with the
// wheels' undo step; a reset of a control at rest does nothing at all.
TEST_F(RawEditDevelopControlsTest, TheGlobalPuckResetMovesOnlyThatPuck) {
    namespace B = MGRawButton;
    int wheelUndos = 0;
    RawEditDevelopControls::Hooks hooks;
    hooks.needsRender = [this] { ++renders_; };
    hooks.adjustmentsChanged = [this] { ++notices_; };
    hooks.state = [this]() -> const MGRawEditState& {
        state_.wheels = model_.wheels;
        return state_;
    };
    hooks.registerWheelsUndo = [&] { ++wheelUndos; };
    controls_ = RawEditDevelopControls::make(model_, undo_, std::move(hooks));
    model_.wheels.x = {0.1f, 0.2f, 0.3f, 0.4f};
    model_.wheels.y = {-0.1f, -0.2f, -0.3f, -0.4f};
    model_.wheels.luma[3] = 0.5f;
    model_.wheels.sat[3] = 1.5f;
    MGColorWheels expected = model_.wheels;
    expected.x[3] = expected.y[3] = 0;

    controls_->reset(B::globalGradeReset);
    EXPECT_EQ(model_.wheels, expected);
    EXPECT_EQ(wheelUndos, 1);
    EXPECT_EQ(notices_, 1);
    EXPECT_EQ(renders_, 1);
    controls_->reset(B::globalGradeReset);
    EXPECT_EQ(wheelUndos, 1);
    EXPECT_EQ(notices_, 1);
    EXPECT_FALSE(undo_->canUndo());
}

}  // namespace
}  // namespace cameraraw
