#include "raw-editor/RawEditProfileList.hpp"

#include <algorithm>

namespace cameraraw {

RawEditProfileList::RawEditProfileList(RawEditorModel& model, Hooks hooks)
    : m_(model), hooks_(std::move(hooks)) {}

MGRect RawEditProfileList::rect(const MGRawLayout& L) const {
    return MGProfileDropdownRect(L, static_cast<int>(m_.profileNames.size()), hooks_.viewHeight());
}

int RawEditProfileList::rowAt(const MGRect& list, float x, float y) const {
    if (!list.contains(x, y)) return -1;
    const float offset = y - (list.top + 4) + m_.profileScroll;
    if (offset < 0) return -1;
    const auto row = static_cast<std::size_t>(offset / 24);
    return row < m_.profileNames.size() ? static_cast<int>(row) : -1;
}

void RawEditProfileList::toggle(const MGRawLayout& L) {
    const bool wasOpen = m_.profileOpen;
    m_.profileOpen = !wasOpen;
    if (wasOpen) {
        m_.profileHover = -1;
        return;
    }
    m_.profileHover = m_.profileIndex;
    const float h = rect(L).height();
    const float maxScroll =
        std::max(static_cast<float>(m_.profileNames.size()) * 24 - (h - 8), 0.0f);
    m_.profileScroll =
        std::min(maxScroll, std::max(0.0f, static_cast<float>(m_.profileIndex) * 24 - (h - 8) / 2));
}

bool RawEditProfileList::close() {
    if (!m_.profileOpen) return false;
    m_.profileOpen = false;
    m_.profileHover = -1;
    hooks_.needsRender();
    return true;
}

void RawEditProfileList::press(float x, float y, const MGRawLayout& L) {
    const int row = rowAt(rect(L), x, y);
    close();
    const int before = m_.profileIndex;
    if (row >= 0 && hooks_.select(row) && m_.profileIndex != before) hooks_.adjustmentsChanged();
}

bool RawEditProfileList::scroll(float x, float y, float d, const MGRawLayout& L) {
    const MGRect list = rect(L);
    if (!list.contains(x, y)) {
        close();
        return false;
    }
    const float maxScroll =
        std::max(static_cast<float>(m_.profileNames.size()) * 24 - (list.height() - 8), 0.0f);
    m_.profileScroll = std::clamp(m_.profileScroll - d, 0.0f, maxScroll);
    m_.profileHover = rowAt(list, x, y);
    hooks_.needsRender();
    return true;
}

void RawEditProfileList::hover(float x, float y, const MGRawLayout& L) {
    const int row = rowAt(rect(L), x, y);
    if (row == m_.profileHover) return;
    m_.profileHover = row;
    hooks_.needsRender();
}

void RawEditProfileList::clearHover() {
    if (m_.profileHover == -1) return;
    m_.profileHover = -1;
    hooks_.needsRender();
}

}  // namespace cameraraw
