#include "app/palettes/MGPaletteSectionStack.hpp"

#include <algorithm>

namespace quillmarsh {

std::string MGPaletteSectionStack::sectionKey(const Path& path, std::size_t count) {
    std::string key;
    for (std::size_t i = 0; i < std::min(count, path.size()); ++i) {
        if (i > 0) key += '\x1F';
        key += path[i];
    }
    return key;
}

MGPaletteSectionStack::MGPaletteSectionStack(platform::UserDefaults& defaults,
                                             std::optional<std::string> defaultsKey)
    : defaults_(defaults), defaultsKey_(std::move(defaultsKey)) {
    if (!defaultsKey_) return;
    const auto stored = defaults_.arrayForKey(*defaultsKey_);
    if (!stored) return;
    std::set<std::string> keys;
    for (const auto& value : *stored) {
        if (!value.is<std::string>()) return;
        keys.insert(*value.get<std::string>());
    }
    collapsed_ = std::move(keys);
}

bool MGPaletteSectionStack::isVisible(const Path& path, bool excludingLast) const {
    const std::size_t n = path.size() - (excludingLast && !path.empty() ? 1 : 0);
    for (std::size_t i = 1; i <= n; ++i)
        if (collapsed_.contains(sectionKey(path, i))) return false;
    return true;
}

std::size_t MGPaletteSectionStack::addSection(int level, Path path) {
    Entry entry;
    entry.isHeader = true;
    entry.level = level;
    entry.expanded = !collapsed_.contains(sectionKey(path));
    entry.hidden = !isVisible(path, true);
    entry.path = std::move(path);
    entries_.push_back(std::move(entry));
    return entries_.size() - 1;
}

std::size_t MGPaletteSectionStack::addRow(Path path) {
    Entry entry;
    entry.hidden = !isVisible(path, false);
    entry.path = std::move(path);
    entries_.push_back(std::move(entry));
    return entries_.size() - 1;
}

void MGPaletteSectionStack::toggle(std::size_t header) {
    if (header >= entries_.size() || !entries_[header].isHeader) return;
    Entry& entry = entries_[header];
    entry.expanded = !entry.expanded;
    if (entry.expanded)
        collapsed_.erase(sectionKey(entry.path));
    else
        collapsed_.insert(sectionKey(entry.path));
    saveCollapsed();
    applyVisibility();
}

void MGPaletteSectionStack::setAllExpanded(bool expanded) {
    if (expanded)
        collapsed_.clear();
    else
        for (const auto& entry : entries_)
            if (entry.isHeader) collapsed_.insert(sectionKey(entry.path));
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        Entry& entry = entries_[i];
        if (!entry.isHeader) continue;
        const bool shouldExpand = !collapsed_.contains(sectionKey(entry.path));
        if (entry.expanded == shouldExpand) continue;
        entry.expanded = shouldExpand;
        if (onHeaderSnapped) onHeaderSnapped(i, shouldExpand);
    }
    saveCollapsed();
    applyVisibility();
}

void MGPaletteSectionStack::saveCollapsed() {
    if (!defaultsKey_) return;
    if (collapsed_.empty()) {
        defaults_.removeObject(*defaultsKey_);
        return;
    }
    platform::ValueArray keys;
    for (const auto& key : collapsed_) keys.emplace_back(key);
    defaults_.set(*defaultsKey_, platform::Value(std::move(keys)));
}

void MGPaletteSectionStack::applyVisibility() {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        Entry& entry = entries_[i];
        const bool hidden = !isVisible(entry.path, entry.isHeader);
        if (entry.hidden == hidden) continue;
        entry.hidden = hidden;
        if (onHiddenChanged) onHiddenChanged(i, hidden);
    }
    if (onSectionsChanged) onSectionsChanged();
}

void MGPaletteDisclosureTween::setExpanded(bool expanded, bool animated, double now) {
    const double target = expanded ? 90 : 0;
    if (animated && target_ == target) return;
    const double current = angle(now);
    target_ = target;
    if (!animated) {
        from_ = target;
        start_.reset();
        return;
    }
    from_ = current;
    start_ = now;
}

double MGPaletteDisclosureTween::angle(double now) const {
    if (!start_) return target_;
    const double t = std::clamp((now - *start_) / duration, 0.0, 1.0);
    return from_ + (target_ - from_) * (1 - (1 - t) * (1 - t));
}

bool MGPaletteDisclosureTween::isRunning(double now) const {
    return start_ && now - *start_ < duration;
}

}  // namespace quillmarsh
