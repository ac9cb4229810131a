// The back and forward lists of the folders opened in the browser's centre, a
// value: the most recent entry last in each list. Pure; its owner's thread.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "platform/URL.hpp"

namespace quillmarsh {

class NavigationHistory {
public:
    NavigationHistory() = default;
    NavigationHistory(std::vector<platform::URL> back, std::vector<platform::URL> forward)
        : back_(std::move(back)), forward_(std::move(forward)) {}

    const std::vector<platform::URL>& backList() const { return back_; }
    const std::vector<platform::URL>& forwardList() const { return forward_; }
    bool canGoBack() const { return !back_.empty(); }
    bool canGoForward() const { return !forward_.empty(); }
    // The folder a back step would open.
    std::optional<platform::URL> previous() const;

    // Opening a new folder while `current` is open: it joins the back list and
    // the forward list is cleared.
    void push(const std::optional<platform::URL>& current);
    // The folder to open for a back (forward) step, `current` moving to the
    // other list; none, with nothing changed, when the list is empty.
    std::optional<platform::URL> back(const std::optional<platform::URL>& current);
    std::optional<platform::URL> forward(const std::optional<platform::URL>& current);

    // Drops the entries `forgotten` names; gives how many went.
    std::size_t forget(const std::function<bool(const platform::URL&)>& forgotten);
    // Replaces each entry `moved` gives a new place for.
    void remap(const std::function<std::optional<platform::URL>(const platform::URL&)>& moved);

    bool operator==(const NavigationHistory&) const = default;

private:
    std::vector<platform::URL> back_;
    std::vector<platform::URL> forward_;
};

}  // namespace quillmarsh
