// The passes that turn what the centre lists into the grid's list: the filter
// state, the queue a pass filters, sorts and groups on, the pass generation
// (its counter's lock), the pass, recount and refilter waiting on the main
// queue, whether one is in progress and when a catalogue type toggle started.
// A pass starts from what the owner gives on the main thread and comes back
// to it on the main queue unless a newer pass or navigation came first. Main
// thread, except schedule() and the generation.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/browser/BrowserItem.hpp"
#include "app/browser/FilterState.hpp"
#include "app/browser/GridGrouper.hpp"
#include "app/browser/GridGrouping.hpp"
#include "app/browser/GridSortOrder.hpp"
#include "app/folders/GridList.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Published.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class FilterPasses : public FilterGenerationSource,
                     public std::enable_shared_from_this<FilterPasses> {
public:
    static constexpr double delay = 0.15;
    static constexpr double recountDelay = 0.4;

    // The items a pass starts from, copied on the main thread.
    struct BaseSnapshot {
        std::optional<std::vector<ImageFile>> searchImages;
        std::unordered_set<std::string> selectedCatalogTypeNames;
        std::vector<ImageFile> catalogImages;
        std::vector<BrowserItem> currentItems;
        bool preservesOrder = false;
    };
    // Everything a pass starts from.
    struct Start {
        BaseSnapshot base;
        GridSortOrder order;
        GridGrouping grouping = GridGrouping::none;
        std::optional<platform::URL> directory;
        std::int64_t navigationGeneration = 0;
    };
    // What the passes ask and tell the owner, on the main thread.
    struct Owner {
        // What the pass starts from; none when the owner shows a prepared
        // list in its place (publishPrepared).
        std::function<std::optional<Start>()> start;
        std::function<std::int64_t()> navigationGeneration;
        // The listed items a recount counts.
        std::function<std::vector<BrowserItem>()> listedItems;
        // A pass's list, under the current generation.
        std::function<void(std::vector<BrowserItem>, std::vector<GridSection>)> publish;
        std::function<void(const std::string&)> log;
    };

    static std::shared_ptr<FilterPasses> create(std::shared_ptr<FacetMetadataSource> facets);
    explicit FilterPasses(std::shared_ptr<FacetMetadataSource> facets);
    FilterPasses(const FilterPasses&) = delete;
    FilterPasses& operator=(const FilterPasses&) = delete;
    // Before the first pass.
    void connect(Owner owner) { owner_ = std::move(owner); }

    platform::Published<bool> inProgress{false};

    FilterState& state() const { return *state_; }
    const platform::DispatchQueue& queue() const { return queue_; }

    // A pass after `delay`, replacing one waiting; any thread.
    void schedule();
    // A recount of the listed items after `recountDelay`, then a pass.
    void scheduleRecount();
    // Cancels a pass scheduled and not yet started.
    void cancelPending();
    // A prepared list takes the place of the pass: published under a new generation.
    void publishPrepared(std::vector<BrowserItem> items, std::vector<GridSection> sections);

    void startTimingCatalogToggle();
    bool isTimingCatalogToggle() const { return catalogToggleStartedAt_.has_value(); }
    void forgetCatalogToggle() { catalogToggleStartedAt_.reset(); }

    // FilterGenerationSource; any thread.
    std::int64_t currentFilterGeneration() const override;

    static std::vector<BrowserItem> baseItems(const BaseSnapshot& snapshot);

private:
    void startPass();
    void runRecount();
    void refilterAfterCounts();
    void scheduleRefilterAfterCounts();
    void scheduleDelayed(std::optional<platform::WorkItem>& field, double delay,
                         void (FilterPasses::*operation)());

    Owner owner_;
    std::shared_ptr<FacetMetadataSource> facets_;
    std::shared_ptr<FilterState> state_;
    GridListGenerations generations_;  // its own lock
    std::optional<platform::WorkItem> pendingPass_;
    std::optional<platform::WorkItem> recountWork_;
    std::optional<platform::WorkItem> refilterAfterCountsWork_;
    std::optional<double> catalogToggleStartedAt_;
    platform::DispatchQueue queue_{"com.mossgardener.filter", platform::QoS::userInitiated};
};

}  // namespace quillmarsh
