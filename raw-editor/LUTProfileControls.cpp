#include "raw-editor/LUTProfileControls.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "camera-raw/CubeLUT.hpp"
#include "raw-editor/RawEditTexts.hpp"
#include "raw-editor/ScopesModel.hpp"

namespace cameraraw {

namespace {

std::optional<std::string> present(const std::optional<std::string>& text) {
    return text && !text->empty() ? text : std::nullopt;
}

}  // namespace

void LUTChoice::setLUT(const std::optional<std::string>& pathIn,
                       const std::optional<std::string>& nameIn,
                       const std::optional<std::string>& resolvedIn) {
    const auto path = present(pathIn), name = present(nameIn), resolved = present(resolvedIn);
    const bool samePath = path == path_;
    if (path && !samePath) enabled_ = true;
    path_ = path;
    name_ = name;
    resolved_ = resolved;
    image_.reset();
    size_ = 0;
    if (!resolved) return;
    std::int32_t n = 0;
    HalfImageRef image = MGLoadCubeLUT(*resolved, &n);
    if (image && n > 1) {
        image_ = std::move(image);
        size_ = n;
        if (!samePath) {
            const std::int32_t sniffed = MGCubeLUTDomain(*resolved);
            if (sniffed >= 0) domain_ = sniffed;
        }
    } else {
        resolved_.reset();
    }
}

bool LUTChoice::setDomain(std::int32_t domain) {
    domain &= 3;
    if (domain == domain_) return false;
    domain_ = domain;
    return true;
}

bool LUTChoice::setEnabled(bool enabled) {
    if (enabled == enabled_) return false;
    enabled_ = enabled;
    return true;
}

void LUTChoice::fill(MGAdjustValues& values) const {
    if (!enabled_ || !image_) return;
    values.lutImage = image_;
    values.lutSize = size_;
    values.lutDomain = domain_;
}

ColorProfileChoice::ColorProfileChoice(std::string logTag)
    : logTag_(std::move(logTag)), names_{"sRGB (default)"}, paths_{""}, bad_{0} {}

int ColorProfileChoice::defaultIndex() const {
    const auto it = std::find(paths_.begin(), paths_.end(), "");
    return it == paths_.end() ? 0 : static_cast<int>(it - paths_.begin());
}

bool ColorProfileChoice::setColorProfileNames(const std::vector<std::string>& names,
                                              const std::vector<std::string>& paths,
                                              bool outputBypassed) {
    const std::size_t n = std::min(names.size(), paths.size());
    if (n == 0) return false;
    names_.assign(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(n));
    paths_.assign(paths.begin(), paths.begin() + static_cast<std::ptrdiff_t>(n));
    bad_.assign(n, 0);
    selectProfileIndex(defaultIndex(), outputBypassed);
    return true;
}

bool ColorProfileChoice::selectProfileNamed(const std::string& name, bool outputBypassed) {
    if (!name.empty()) {
        const auto it = std::find(names_.begin(), names_.end(), name);
        if (it != names_.end()) {
            selectProfileIndex(static_cast<int>(it - names_.begin()), outputBypassed);
            return true;
        }
    }
    selectProfileIndex(defaultIndex(), outputBypassed);
    return false;
}

bool ColorProfileChoice::selectProfileIndex(int index, bool outputBypassed) {
    if (index < 0 || index >= static_cast<int>(paths_.size())) return false;
    const std::string& path = paths_[static_cast<std::size_t>(index)];
    if (path == "-") return false;
    index_ = index;
    icc_.clear();
    prepared_ = {};
    if (!path.empty() && !path.starts_with("look:") && !outputBypassed) {
        MGAssignedProfile profile = MGPrepareEditorProfile(path, logTag_);
        if (profile.usable) {
            icc_ = profile.bytes;
            prepared_ = std::move(profile);
        }
        bad_[static_cast<std::size_t>(index)] = prepared_.usable ? 0 : 1;
    }
    return true;
}

std::string ColorProfileChoice::nameAt(int index) const {
    return index >= 0 && index < static_cast<int>(names_.size())
               ? names_[static_cast<std::size_t>(index)]
               : std::string();
}

std::string ColorProfileChoice::pathAt(int index) const {
    return index >= 0 && index < static_cast<int>(paths_.size())
               ? paths_[static_cast<std::size_t>(index)]
               : std::string();
}

std::string ColorProfileChoice::selectedProfilePath() const {
    return pathAt(index_);
}

std::string ColorProfileChoice::selectedProfileName() const {
    return nameAt(index_);
}

bool ColorProfileChoice::isBad(int index) const {
    return index >= 0 && index < static_cast<int>(bad_.size()) &&
           bad_[static_cast<std::size_t>(index)] != 0;
}

std::string ColorProfileChoice::profileDisplayNameAt(int index) const {
    return MGProfileDisplayName(names_, bad_, index);
}

std::int32_t ColorProfileChoice::lookIndex() const {
    return MGLookIndexForProfile(paths_, index_);
}

float ColorProfileChoice::dropdownMaxScroll(float listHeight) const {
    return std::max(static_cast<float>(names_.size()) * rowHeight - (listHeight - 8), 0.0f);
}

int ColorProfileChoice::indexAtPoint(float x, float y, float left, float top, float right,
                                     float bottom) const {
    if (!(x >= left && x < right && y >= top && y < bottom)) return -1;
    const float offset = y - (top + listInset) + scroll_;
    if (offset < 0) return -1;
    const int row = static_cast<int>(std::floor(offset / rowHeight));
    return row < static_cast<int>(names_.size()) ? row : -1;
}

bool ColorProfileChoice::closeDropdown() {
    if (!open_) return false;
    open_ = false;
    hover_ = -1;
    return true;
}

}  // namespace cameraraw
