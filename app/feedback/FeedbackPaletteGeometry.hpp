// Where the feedback palette goes and how the floating feedback button moves:
// pure functions of rectangles in screen points (origin top left, y down),
// the stored text forms of a point and a rectangle, and the button's
// press-drag-click decision. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Geometry.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/WindowFrame.hpp"

namespace quillmarsh {

struct FeedbackPaletteKeys {
    static constexpr platform::DefaultsKey<std::string_view> paletteFrame{
        "PNWEFeedbackPaletteFrame", ""};
    static constexpr platform::DefaultsKey<std::string_view> buttonOffset{
        "PNWEFeedbackChatButtonOffset", ""};
};

// "{x, y}" and "{{x, y}, {w, h}}", shortest decimal numbers.
std::string pointText(platform::Point point);
std::string rectText(const platform::Rect& rect);
// Unreadable text gives the zero point; none for a rectangle.
platform::Point parsePointText(std::string_view text);
std::optional<platform::Rect> parseRectText(std::string_view text);

inline constexpr double paletteMargin = 14;
inline constexpr double smallestSavedSide = 10;

// The screen a frame belongs to: the one holding its centre, else the one it
// overlaps most, else the first; none without screens.
std::optional<platform::Rect> screenAreaFor(const platform::Rect& frame,
                                            const std::vector<platform::Rect>& areas);
using platform::keepWindowOnScreen;

// The palette's frame at its building: a saved frame with both sides above
// 10, else `size` 14 from the bottom-right corner of `reference` (the main
// window, else a visible one, else the main screen's area, else 1200 × 800
// at 0, 0); then kept on its screen (`areas` are the screens' available
// areas; none: not clamped).
platform::Rect placePalettePanel(std::optional<std::string_view> savedFrame, platform::Size size,
                                 std::optional<platform::Rect> reference,
                                 const std::vector<platform::Rect>& areas);

// The floating button: a 44-point face in a 72-point footprint.
inline constexpr double buttonFace = 44;
inline constexpr double buttonFootprint = 72;

// The offset shown for a movable button in a container of `container`
// (none: unknown), always between −(W − 72)…0 and −(H − 72)…0.
platform::Point clampedButtonOffset(platform::Point offset, std::optional<platform::Size> container,
                                    bool movable);

// The press, drag and click of the button, in its own coordinates.
class FeedbackButtonGesture {
public:
    FeedbackButtonGesture(bool movable, platform::Point offset)
        : movable_(movable), offset_(movable ? offset : platform::Point{}) {}

    enum class Outcome { none, click, moved };

    // The mouse moved `translation` from where it went down.
    void changed(platform::Point translation);
    // The mouse came up `translation` from where it went down. `moved`: the
    // offset, clamped for `container`, is to be stored.
    Outcome ended(platform::Point translation, std::optional<platform::Size> container);

    bool pressed() const { return pressed_; }
    bool dragging() const { return dragOrigin_.has_value(); }
    platform::Point offset() const { return offset_; }
    void setOffset(platform::Point offset) { offset_ = movable_ ? offset : platform::Point{}; }

private:
    bool movable_;
    platform::Point offset_;
    bool pressed_ = false;
    std::optional<platform::Point> dragOrigin_;
};

}  // namespace quillmarsh
