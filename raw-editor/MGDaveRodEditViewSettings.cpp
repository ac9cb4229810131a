// The develop state the editor window puts into the view and reads back
// beside the view's own setters: the LUT's domain and switch, the tone curve
// as pairs and the colour profile by name.
#include <algorithm>

#include "raw-editor/MGDaveRodEditView.hpp"

namespace cameraraw {

void MGDaveRodEditView::setLUTDomain(std::int32_t domain) {
    m_.lutDomain = domain & 3;
    setNeedsRender();
}

void MGDaveRodEditView::setLUTEnabled(bool enabled) {
    m_.lutEnabled = enabled;
    setNeedsRender();
}

std::vector<float> MGDaveRodEditView::toneCurvePoints() const {
    std::vector<float> pairs;
    for (std::size_t i = 0; i < std::min(m_.curveXs.size(), m_.curveYs.size()); ++i) {
        pairs.push_back(m_.curveXs[i]);
        pairs.push_back(m_.curveYs[i]);
    }
    return pairs;
}

bool MGDaveRodEditView::outputBypassed() const {
    return bypasses(m_.sectionsBypassed, DevelopSection::output);
}

void MGDaveRodEditView::mirrorProfiles() {
    RawEditStateMirror::copyProfiles(profiles_, m_);
    frames_->setProfileICC(profiles_.profileICC());
    setNeedsRender();
}

void MGDaveRodEditView::setColorProfileNames(const std::vector<std::string>& names,
                                             const std::vector<std::string>& paths) {
    if (profiles_.setColorProfileNames(names, paths, outputBypassed())) mirrorProfiles();
}

bool MGDaveRodEditView::selectProfileNamed(const std::string& name) {
    const bool found = profiles_.selectProfileNamed(name, outputBypassed());
    mirrorProfiles();
    return found;
}

bool MGDaveRodEditView::selectProfileIndex(int index) {
    if (!profiles_.selectProfileIndex(index, outputBypassed())) return false;
    mirrorProfiles();
    return true;
}

std::string MGDaveRodEditView::selectedProfileName() const {
    return profiles_.selectedProfileName();
}

}  // namespace cameraraw
