// A RAW editor view for tests whose picture is handed in directly (600 x 400
// in a 1000 x 800 picture area of a 1280 x 800 view), with a recording undo
// manager, its own defaults and queues that run only when stepped; built as
// either editor variant.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "camera-raw/HalfRaster.hpp"
#include "platform/UndoManager.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"
#include "raw-editor/MGDaveRodEditView.hpp"
#include "raw-editor/RawEditTexts.hpp"
#include "raw-editor/SystemEngineEditView.hpp"
#include "raw-editor/SystemRawEngine.hpp"

namespace cameraraw {

inline void PrintTo(EditorVariant variant, std::ostream* os) {
    *os << editorTraits(variant).viewTypeName;
}

}  // namespace cameraraw

namespace cameraraw::testing {

struct SteppedQueue {
    std::deque<std::function<void()>> blocks;
    MGDaveRodEditView::Post post() {
        return [this](std::function<void()> b) { blocks.push_back(std::move(b)); };
    }
    bool step() {
        if (blocks.empty()) return false;
        auto b = std::move(blocks.front());
        blocks.pop_front();
        b();
        return true;
    }
    void drain() {
        while (step()) {
        }
    }
};

// A view of either variant for a file.
inline std::shared_ptr<MGDaveRodEditView> makeEditView(EditorVariant variant,
                                                       const platform::URL& url,
                                                       MGDaveRodEditView::Ports ports) {
    if (variant == EditorVariant::systemEngine)
        return SystemEngineEditView::make(url, std::move(ports));
    return MGDaveRodEditView::make(url, std::nullopt, std::move(ports));
}

// The system-engine editor's own decode over LibRaw on the ports' queues.
inline void installLibRawSystemDecode(MGDaveRodEditView::Ports& ports) {
    installSystemEngineDecode(ports, makeLibRawSystemEngine());
}

// A view of either variant that decodes its files.
inline std::shared_ptr<MGDaveRodEditView> makeEditViewDecodingFiles(
    EditorVariant variant, const platform::URL& url, MGDaveRodEditView::Ports ports) {
    installLibRawSystemDecode(ports);
    return makeEditView(variant, url, std::move(ports));
}

// For INSTANTIATE_TEST_SUITE_P over both variants.
inline const auto kBothEditorVariants =
    ::testing::Values(EditorVariant::mainEditor, EditorVariant::systemEngine);
inline std::string editorVariantName(const ::testing::TestParamInfo<EditorVariant>& info) {
    return std::string(editorTraits(info.param).viewTypeName);
}

class EditViewTest {
protected:
    explicit EditViewTest(EditorVariant variant = EditorVariant::mainEditor) {
        const auto dir = platform::testing::makeScratchFolder("editview");
        defaults_ = std::make_unique<platform::UserDefaults>(dir / "defaults.json");
        undo_ = std::make_shared<platform::UndoManager>();
        MGDaveRodEditView::Ports ports = MGDaveRodEditView::defaultPorts();
        ports.cachedRender = nullptr;  // the decode's own stages only
        ports.decodeQueue = decode_.post();
        ports.main = main_.post();
        ports.work = [](std::function<void()>) {};
        ports.defaults = defaults_.get();
        ports.undo = undo_;
        ports.needsDisplay = [this] { ++displays_; };
        ports.systemDecode = [this](const std::string& path, std::uint64_t generation,
                                    const std::weak_ptr<MGDaveRodEditView>& view) {
            systemDecodes_.push_back({path, generation, view});
        };
        view_ = makeEditView(variant, platform::URL::fileURL((dir / "p.dng").string()), ports);
        decode_.blocks.clear();
        main_.blocks.clear();
        view_->callbacks().onAdjustmentsChanged = [this] { ++changes_; };
        view_->setFrameSize(1280, 800);
        view_->adoptRaster(std::make_shared<HalfImage>(600, 400), 600, 400, true, "");
    }

    // Background work of the view (OpenFX bakes, scopes) ends before the
    // test's clock does.
    ~EditViewTest() { time_.runUntilIdle(); }

    // Re-derivations and their results, until nothing is left.
    void drainQueues() {
        while (!decode_.blocks.empty() || !main_.blocks.empty()) {
            decode_.drain();
            main_.drain();
        }
    }

    // One pointer event as the widget sends it: one undo group.
    void click(const MGRect& r, int clicks = 1, MGRawModifiers mods = {}) {
        view_->handleEvent([&] { view_->mouseDown(r.midX(), r.midY(), clicks, mods); });
        view_->handleEvent([&] { view_->mouseUp(r.midX(), r.midY(), mods); });
    }
    void fire(int code, MGRawModifiers mods = {}) {
        const MGRect r = view_->rectForButton(code, view_->currentLayout());
        view_->handleEvent([&] { view_->fireButton(code, r.midX(), r.midY(), mods); });
    }

    platform::testing::TestTimeScope time_;
    SteppedQueue decode_, main_;
    std::unique_ptr<platform::UserDefaults> defaults_;
    std::shared_ptr<platform::UndoManager> undo_;
    std::shared_ptr<MGDaveRodEditView> view_;
    int changes_ = 0;
    // Requests to paint the view.
    int displays_ = 0;
    // The system-engine decodes started.
    struct SystemDecode {
        std::string path;
        std::uint64_t generation;
        std::weak_ptr<MGDaveRodEditView> view;
    };
    std::vector<SystemDecode> systemDecodes_;
};

inline MGRawModifiers optionKey() {
    MGRawModifiers m;
    m.option = true;
    return m;
}

}  // namespace cameraraw::testing
