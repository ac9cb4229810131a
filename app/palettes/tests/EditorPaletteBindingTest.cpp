#include <gtest/gtest.h>

#include <memory>

#include "app/palettes/EditorPaletteBinding.hpp"
#include "app/palettes/PNWEColorWheelsVM.hpp"
#include "app/palettes/tests/PaletteTestSupport.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

using cameraraw::RawEditorPaletteKind;

// An editor window as the palettes see it.
struct FakeEditor final : cameraraw::RawEditorPaletteClient {
    std::vector<float> wheels = std::vector<float>(19, 0.0f);
    int begins = 0, commits = 0;
    std::string tool = "zoom";
    std::vector<float> paletteValues(RawEditorPaletteKind) override { return wheels; }
    void paletteGestureBegan(RawEditorPaletteKind) override { ++begins; }
    void paletteValuesChanged(RawEditorPaletteKind, std::vector<float> values,
                              bool committed) override {
        wheels = std::move(values);
        commits += committed;
    }
    std::optional<platform::Rect> paletteOwnerFrame() const override {
        return platform::Rect{100, 100, 1000, 700};
    }
    std::string activeToolID() const override { return tool; }
    void armTool(const std::string& id) override { tool = id; }
};

struct EditorPalettes : ::testing::Test {
    platform::testing::TestTimeScope time;
    platform::UserDefaults defaults{platform::testing::makeScratchFolder("editorpalettes") /
                                    "defaults.json"};
    std::shared_ptr<PNWEColorWheelsVM> vm = std::make_shared<PNWEColorWheelsVM>();
    std::vector<testing::FakePanel*> panels;
    std::shared_ptr<MGPaletteController> grading, hsl;
    MGToolboxPalette tools;

    void SetUp() override {
        MGPaletteController::setDefaults(&defaults);
        MGPaletteController::setEnvironment(
            {[this](const MGPaletteEnvironment::PanelRequest& request) {
                 auto made = std::make_unique<testing::FakePanel>(
                     PaletteRect{0, 0, request.contentWidth, request.fallbackHeight + 35});
                 panels.push_back(made.get());
                 return made;
             },
             [] {
                 return PaletteScreens{{{0, 25, 1920, 1055}}};
             },
             nullptr});
        auto model = [this] {
            return MGPaletteModel{[this](auto b, auto l, auto c) { vm->bind(b, l, c); },
                                  [this] { vm->finishGesture(); },
                                  [this](std::span<const float> v) { vm->load(v); },
                                  [this] { return vm->valueArrays(); }};
        };
        grading =
            std::make_shared<MGPaletteController>(MGColorWheelsPalette::shared().config(), model());
        hsl = std::make_shared<MGPaletteController>(
            MGHSLCurvesPalette::shared().config(),
            MGPaletteModel{[](auto, auto, auto) {}, [] {}, [](std::span<const float>) {},
                           [] { return std::vector<float>{}; }});
    }
    void TearDown() override {
        MGPaletteController::setEnvironment({});
        MGPaletteController::setDefaults(nullptr);
    }
};

TEST_F(EditorPalettes, ThePalettesFollowTheKeyEditorAndAnOpenEditStaysWithItsWindow) {
    EditorPaletteBinding binding(*grading, *hsl, tools);
    auto first = std::make_shared<FakeEditor>();
    auto second = std::make_shared<FakeEditor>();
    second->wheels[1] = 0.4f;

    binding.becameKey(first);
    binding.show(RawEditorPaletteKind::colorGrading, first);
    ASSERT_TRUE(grading->panel() && grading->panel()->isVisible());
    vm->setWheel(0, {0.3, 0, 0, 0, 1});
    vm->emitLiveChange();

    // The second window becomes key with the drag still open.
    binding.resignedKey(*first);
    binding.becameKey(second);
    EXPECT_EQ(first->begins, 1);
    EXPECT_EQ(first->commits, 1);
    EXPECT_FLOAT_EQ(first->wheels[0], 0.3f);
    EXPECT_TRUE(grading->panel()->isVisible());
    EXPECT_FLOAT_EQ(vm->wheels()[1].x, 0.4f);
    EXPECT_EQ(second->commits, 0);

    // The tools strip arms the key editor's tool.
    tools.toolClicked(1);
    EXPECT_EQ(second->tool, "crop");
    EXPECT_EQ(first->tool, "zoom");

    binding.detach(*second);
    EXPECT_FALSE(grading->panel()->isVisible());
    binding.refresh(*second);  // forgotten: nothing to reload
}

}  // namespace
}  // namespace quillmarsh
