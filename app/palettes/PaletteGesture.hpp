// The owner's side of a palette edit: one begin before the first change of a
// burst, every change with the palette's whole value list, one commit at the
// end. Without a live-change callback nothing opens. Main thread only.
#pragma once

#include <functional>
#include <vector>

namespace quillmarsh {

class PaletteGesture {
public:
    void bind(std::function<void()> onBegin, std::function<void(std::vector<float>)> onLiveChange,
              std::function<void()> onCommit) {
        onBegin_ = std::move(onBegin);
        onLiveChange_ = std::move(onLiveChange);
        onCommit_ = std::move(onCommit);
    }
    bool bound() const { return static_cast<bool>(onLiveChange_); }
    bool isOpen() const { return open_; }

    // Opens the gesture when needed and hands the values on; false unbound.
    bool change(std::vector<float> values) {
        if (!onLiveChange_) return false;
        if (!open_) {
            open_ = true;
            if (onBegin_) onBegin_();
        }
        onLiveChange_(std::move(values));
        return true;
    }

    void finish() {
        if (!open_) return;
        open_ = false;
        if (onCommit_) onCommit_();
    }

private:
    std::function<void()> onBegin_;
    std::function<void(std::vector<float>)> onLiveChange_;
    std::function<void()> onCommit_;
    bool open_ = false;
};

}  // namespace quillmarsh
