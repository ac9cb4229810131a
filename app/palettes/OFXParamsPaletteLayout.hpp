// The OpenFX parameter palette's layout decisions apart from its widgets:
// which parameters get rows and which section headers go before them, the
// palette's height (capped at 0.7 of the screen), where it reopens
// ("MGOFXPaletteTopLeft", kept 8 points inside the screen), and its status
// line that clears itself after 6 s. Screen points, y down. Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/palettes/PaletteDefaults.hpp"
#include "app/palettes/PaletteGeometry.hpp"
#include "app/palettes/PaletteObservers.hpp"
#include "ofx-host/MGOFXHost.hpp"
#include "platform/DispatchQueue.hpp"

namespace quillmarsh {

namespace ofxpalette {

inline constexpr double width = 280;
inline constexpr double minimumHeight = 180;
inline const std::string topLeftKey = PaletteDefaults::ofxTopLeft.key();
inline std::string collapsedKey(const std::string& pluginIdentifier) {
    return "MGOFXCollapsed." + pluginIdentifier;
}

// Secret parameters, groups, pages and parameters without a name or type
// get no row.
bool hasRow(const ofxhost::OFXParamDescriptor& descriptor);

struct SectionHeader {
    int level;
    std::vector<std::string> path;
};
// The headers to add when the rows move from `previous` to `path`.
std::vector<SectionHeader> headersBetween(const std::vector<std::string>& previous,
                                          const std::vector<std::string>& path);

// bar + stack + 35 + 8, at least 180, at most 0.7 of the screen's visible
// height (630 without a screen).
double preferredHeight(double barHeight, double stackHeight,
                       std::optional<double> screenVisibleHeight);

// The stored top-left point as the frame's origin, pulled 8 points inside
// the screen showing most of it; none without a stored point (centre it).
std::optional<PalettePoint> restoredOrigin(std::optional<PalettePoint> storedTopLeft, double width,
                                           double height, const PaletteScreens& screens);

}  // namespace ofxpalette

class OFXPaletteStatusLine {
public:
    static constexpr double shownFor = 6.0;  // seconds

    void show(std::string text);
    const std::string& text() const { return text_; }
    platform::Subscription observe(std::function<void()> callback) {
        return observers_.observe(std::move(callback));
    }
    ~OFXPaletteStatusLine();

private:
    std::string text_;
    std::optional<platform::WorkItem> clear_;
    PaletteObservers observers_;
};

}  // namespace quillmarsh
