// The develop panel's outside-file choices without their drawing: the 3D LUT
// (path as stored, display name, the file loaded, its grid size and input
// domain, on or off) and the colour-profile list (the sRGB default, built-in
// looks "look:<identifier>", separators "-" and ICC files), the chosen entry
// with its ICC bytes and prepared conversion, and the drop-down list's rows.
// Main thread only; the prepared profile and the bytes are immutable once
// made and may be shared with background work.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "camera-raw/AssignedProfile.hpp"
#include "camera-raw/HalfImage.hpp"
#include "camera-raw/MGAdjustValues.hpp"

namespace cameraraw {

class LUTChoice {
public:
    // Empty texts count as none. A newly chosen path switches the LUT on and
    // takes the domain its header declares; a LUT that does not load keeps
    // the choice but no resolved path. The view then renders and updates its
    // scopes.
    void setLUT(const std::optional<std::string>& path, const std::optional<std::string>& name,
                const std::optional<std::string>& resolvedPath);
    // The two low bits; true when that changed the domain.
    bool setDomain(std::int32_t domain);
    bool setEnabled(bool enabled);

    const std::optional<std::string>& path() const { return path_; }
    const std::optional<std::string>& name() const { return name_; }
    const std::optional<std::string>& resolvedPath() const { return resolved_; }
    std::int32_t domain() const { return domain_; }
    bool enabled() const { return enabled_; }
    std::int32_t size() const { return size_; }
    const HalfImageRef& image() const { return image_; }

    // The LUT's part of the develop values: only when on and loaded.
    void fill(MGAdjustValues& values) const;

private:
    std::optional<std::string> path_, name_, resolved_;
    HalfImageRef image_;
    std::int32_t size_ = 0;
    std::int32_t domain_ = 0;
    bool enabled_ = true;
};

class ColorProfileChoice {
public:
    static constexpr float rowHeight = 24;
    static constexpr float listInset = 4;

    // `logTag` heads the log line of a lookup-table profile's preview space
    // (the view's "[Name]").
    explicit ColorProfileChoice(std::string logTag);

    // min(names, paths) entries, none flagged bad, then the sRGB default (the
    // first empty path, else entry 0) is chosen; an empty list changes
    // nothing. True when the list was replaced.
    bool setColorProfileNames(const std::vector<std::string>& names,
                              const std::vector<std::string>& paths, bool outputBypassed);
    // The first entry of that display name, else the default; true on a match.
    bool selectProfileNamed(const std::string& name, bool outputBypassed);
    // Chooses an entry and loads its profile (not for looks, the default, or
    // while the Output section is bypassed); separators and indices out of
    // range do nothing. True when it acted: the view then renders and
    // updates its scopes.
    bool selectProfileIndex(int index, bool outputBypassed);

    int index() const { return index_; }
    std::size_t count() const { return names_.size(); }
    // The entry's display name and path as given; empty out of range.
    std::string nameAt(int index) const;
    std::string pathAt(int index) const;
    std::string selectedProfilePath() const;
    std::string selectedProfileName() const;
    // The name, with "  (invalid)" for a profile that gave no colour space.
    std::string profileDisplayNameAt(int index) const;
    bool isBad(int index) const;
    // The assigned profile: empty bytes for the default, looks and failures.
    const std::vector<std::uint8_t>& profileICC() const { return icc_; }
    const MGAssignedProfile& prepared() const { return prepared_; }
    // The look row of the chosen entry.
    std::int32_t lookIndex() const;

    // The open drop-down list: scroll range and the row under a point.
    float dropdownMaxScroll(float listHeight) const;
    int indexAtPoint(float x, float y, float left, float top, float right, float bottom) const;
    bool open() const { return open_; }
    int hover() const { return hover_; }
    float scroll() const { return scroll_; }
    void setOpen(bool open) { open_ = open; }
    void setHover(int row) { hover_ = row; }
    void setScroll(float scroll) { scroll_ = scroll; }
    // True when it was open (the view then renders).
    bool closeDropdown();

private:
    int defaultIndex() const;

    std::string logTag_;
    std::vector<std::string> names_, paths_;
    std::vector<std::uint8_t> bad_;
    int index_ = 0;
    std::vector<std::uint8_t> icc_;
    MGAssignedProfile prepared_;
    bool open_ = false;
    int hover_ = -1;
    float scroll_ = 0;
};

}  // namespace cameraraw
