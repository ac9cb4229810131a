// The user's grid sort order, read from the defaults at creation and written
// back on every change. Used on the main queue; `order` is observable.
#pragma once

#include <array>
#include <memory>
#include <string_view>
#include <utility>

#include "app/browser/GridSortOrder.hpp"
#include "platform/Published.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {

class GridSortStore {
public:
    // Reads the order from `defaults`, which must outlive the store.
    explicit GridSortStore(platform::UserDefaults& defaults);
    GridSortStore(const GridSortStore&) = delete;
    GridSortStore& operator=(const GridSortStore&) = delete;

    // SharedInstance<GridSortStore> over UserDefaults::standard(); created on
    // first use. One that a test replaces stays valid for references held.
    static GridSortStore& shared();
    static std::shared_ptr<GridSortStore> makeSharedInstance();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;

    platform::UserDefaults& defaults() const { return defaults_; }

    GridSortOrder order() const { return order_.get(); }
    // Observes `order`; each new value is delivered as Published delivers it.
    [[nodiscard]] platform::Subscription subscribe(
        platform::Published<GridSortOrder>::Callback callback,
        platform::SubscribeOptions options = {}) {
        return order_.subscribe(std::move(callback), options);
    }
    // Publishes and writes all three keys when `order` differs from the current one.
    void setOrder(GridSortOrder order);

    // The sort menu's choice: the current key flips the direction; another key
    // takes its own starting direction. Folders-first is kept.
    void select(GridSortKey key);
    void setAscending(bool ascending);
    void setFoldersFirst(bool foldersFirst);
    void toggleFoldersFirst();

    // The order the defaults hold, with the fallbacks for absent or unreadable keys.
    static GridSortOrder readOrder(const platform::UserDefaults& defaults);

private:
    platform::UserDefaults& defaults_;
    platform::Published<GridSortOrder> order_;
};

}  // namespace quillmarsh
