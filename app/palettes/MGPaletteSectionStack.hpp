// The rows of a palette grouped into collapsible sections: which headers and
// rows show, given the collapsed sections, and the collapsed set kept in the
// defaults under the palette's own key (sorted keys, each a section's path
// joined by U+001F; removed when nothing is collapsed). The views apply the
// visibility it reports. Main thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/UserDefaults.hpp"

namespace quillmarsh {

class MGPaletteSectionStack {
public:
    using Path = std::vector<std::string>;
    struct Entry {
        Path path;
        bool isHeader = false;
        int level = 0;
        bool expanded = true;  // headers only
        bool hidden = false;
    };

    // The key of the first `count` components of a path.
    static std::string sectionKey(const Path& path, std::size_t count);
    static std::string sectionKey(const Path& path) { return sectionKey(path, path.size()); }

    MGPaletteSectionStack(platform::UserDefaults& defaults, std::optional<std::string> defaultsKey);

    // Both return the entry's index.
    std::size_t addSection(int level, Path path);
    std::size_t addRow(Path path);
    // A click on a header: flips it and records it.
    void toggle(std::size_t header);
    void setAllExpanded(bool expanded);
    bool isVisible(const Path& path, bool excludingLast) const;

    const std::vector<Entry>& entries() const { return entries_; }
    const std::set<std::string>& collapsed() const { return collapsed_; }

    // An entry shown or hidden; a header set to a state without animation.
    std::function<void(std::size_t entry, bool hidden)> onHiddenChanged;
    std::function<void(std::size_t header, bool expanded)> onHeaderSnapped;
    std::function<void()> onSectionsChanged;

private:
    void saveCollapsed();
    void applyVisibility();

    platform::UserDefaults& defaults_;
    std::optional<std::string> defaultsKey_;
    std::vector<Entry> entries_;
    std::set<std::string> collapsed_;
};

// The disclosure triangle's angle in degrees: 90 expanded (pointing down), 0
// collapsed; an animated change eases out over 0.12 s from wherever it is.
class MGPaletteDisclosureTween {
public:
    static constexpr double duration = 0.12;

    // Times in seconds of the injectable clock.
    void setExpanded(bool expanded, bool animated, double now);
    double angle(double now) const;
    bool isRunning(double now) const;
    double targetAngle() const { return target_; }

private:
    double from_ = 90;
    double target_ = 90;
    std::optional<double> start_;
};

}  // namespace quillmarsh
