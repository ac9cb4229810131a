// Fakes of an editor window that owns palettes and of the panel that shows
// them.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "app/palettes/MGPaletteOwner.hpp"

namespace quillmarsh::testing {

struct FakeOwner final : MGPaletteOwner {
    struct Write {
        std::vector<float> values;
        bool committed;
    };
    std::vector<float> current;
    std::optional<PaletteRect> frame = PaletteRect{100, 100, 1000, 700};
    int begins = 0;
    std::vector<Write> writes;

    std::vector<float> paletteValues(MGPaletteKind) override { return current; }
    void paletteGestureBegan(MGPaletteKind) override { ++begins; }
    void paletteValuesChanged(MGPaletteKind, std::vector<float> values, bool committed) override {
        writes.push_back({std::move(values), committed});
    }
    std::optional<PaletteRect> paletteOwnerFrame() const override { return frame; }
    int commits() const {
        int n = 0;
        for (const auto& w : writes) n += w.committed;
        return n;
    }
};

struct FakePanel final : MGPalettePanelPort {
    PaletteRect rect;
    bool visible = false;
    bool centred = false;
    explicit FakePanel(PaletteRect r) : rect(r) {}
    PaletteRect frame() const override { return rect; }
    void setOrigin(PalettePoint p) override {
        rect.x = p.x;
        rect.y = p.y;
    }
    void centre() override { centred = true; }
    void orderFront() override { visible = true; }
    void orderOut() override { visible = false; }
    bool isVisible() const override { return visible; }
};

}  // namespace quillmarsh::testing
