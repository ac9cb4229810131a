/*
 * Moves folders between two stacks whose tops are at the end of each vector. The open folder is in
 * neither, so the caller passes it in with each step and opens the one it gets back.
 */
#include "app/folders/NavigationHistory.hpp"

#include <algorithm>

namespace quillmarsh {

using platform::URL;

std::optional<URL> NavigationHistory::previous() const {
    if (back_.empty()) return std::nullopt;
    return back_.back();
}

void NavigationHistory::push(const std::optional<URL>& current) {
    if (current) back_.push_back(*current);
    forward_.clear();
}

namespace {

// With back [A, B] and C open, a back step returns B and leaves back [A] and forward [C]; a
// forward step from B then returns C and restores [A, B].
std::optional<URL> step(std::vector<URL>& from, std::vector<URL>& to,
                        const std::optional<URL>& current) {
    if (from.empty()) return std::nullopt;
    URL target = std::move(from.back());
    from.pop_back();
    if (current) to.push_back(*current);
    return target;
}

}  // namespace

std::optional<URL> NavigationHistory::back(const std::optional<URL>& current) {
    return step(back_, forward_, current);
}

std::optional<URL> NavigationHistory::forward(const std::optional<URL>& current) {
    return step(forward_, back_, current);
}

std::size_t NavigationHistory::forget(const std::function<bool(const URL&)>& forgotten) {
    return std::erase_if(back_, forgotten) + std::erase_if(forward_, forgotten);
}

void NavigationHistory::remap(const std::function<std::optional<URL>(const URL&)>& moved) {
    // Entries are rewritten in place, which keeps their order.
    for (auto* list : {&back_, &forward_})
        for (auto& entry : *list)
            if (auto to = moved(entry)) entry = std::move(*to);
}

}  // namespace quillmarsh
