/*
 * Debounces requests on the main queue, then turns the owner's snapshot into a filtered, sorted
 * and grouped list. startPass reads the owner's state on the main thread and begins a generation,
 * the private queue does the heavy steps, and the result returns to the main queue for publishing.
 * A superseded pass drops out at its next generation check, so a late result can't replace a newer
 * list. Recounts and refilters end in schedule() too.
 */
#include "app/folders/FilterPasses.hpp"

#include <fmt/format.h>

#include "app/browser/GridSortFacts.hpp"
#include "platform/Date.hpp"

namespace quillmarsh {

using platform::DispatchQueue;

namespace {

double absoluteNow() {
    return platform::Date::now().secondsSinceReferenceDate;
}

}  // namespace

// Shared ownership is required: without it weak_from_this() is empty and the delayed work would do
// nothing.
std::shared_ptr<FilterPasses> FilterPasses::create(std::shared_ptr<FacetMetadataSource> facets) {
    return std::make_shared<FilterPasses>(std::move(facets));
}

FilterPasses::FilterPasses(std::shared_ptr<FacetMetadataSource> facets)
    : facets_(std::move(facets)), state_(FilterState::create(facets_)) {}

std::int64_t FilterPasses::currentFilterGeneration() const {
    return generations_.current();
}

void FilterPasses::schedule() {
    if (!DispatchQueue::isMainThread()) {
        DispatchQueue::main().async([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->schedule();
        });
        return;
    }
    // Set at the request and not at the start of the pass, so the flag covers the delay as well.
    inProgress.set(true);
    scheduleDelayed(pendingPass_, delay, &FilterPasses::startPass);
}

void FilterPasses::scheduleDelayed(std::optional<platform::WorkItem>& field, double after,
                                   void (FilterPasses::*operation)()) {
    if (field) field->cancel();
    platform::WorkItem work([weak = weak_from_this(), operation] {
        if (auto self = weak.lock()) ((*self).*operation)();
    });
    field = work;
    DispatchQueue::main().asyncAfter(after, work);
}

void FilterPasses::scheduleRecount() {
    scheduleDelayed(recountWork_, recountDelay, &FilterPasses::runRecount);
}

void FilterPasses::scheduleRefilterAfterCounts() {
    scheduleDelayed(refilterAfterCountsWork_, delay, &FilterPasses::refilterAfterCounts);
}

void FilterPasses::runRecount() {
    recountWork_.reset();
    auto items = owner_.listedItems();
    if (items.empty()) return;
    state_->scheduleRecount(std::move(items), true);
    schedule();
}

void FilterPasses::refilterAfterCounts() {
    refilterAfterCountsWork_.reset();
    // Looks again after another delay until the counts are done; the pass then waits its own delay
    // on top.
    if (state_->isUpdating()) {
        scheduleRefilterAfterCounts();
    } else {
        schedule();
    }
}

void FilterPasses::cancelPending() {
    if (pendingPass_) pendingPass_->cancel();
    pendingPass_.reset();
}

void FilterPasses::publishPrepared(std::vector<BrowserItem> items,
                                   std::vector<GridSection> sections) {
    // Cancelling stops a pass that still waits; the new generation makes one already on the queue
    // drop its result. It has to begin before publish, so that the list goes out under it.
    cancelPending();
    generations_.begin();
    owner_.publish(std::move(items), std::move(sections));
    inProgress.set(false);
}

void FilterPasses::startTimingCatalogToggle() {
    catalogToggleStartedAt_ = absoluteNow();
}

std::vector<BrowserItem> FilterPasses::baseItems(const BaseSnapshot& snapshot) {
    std::vector<BrowserItem> items;
    // Search results win over the chosen types even when empty, so a search without hits gives an
    // empty list.
    if (snapshot.searchImages) {
        items.reserve(snapshot.searchImages->size());
        for (const auto& image : *snapshot.searchImages) items.push_back(BrowserItem::image(image));
        return items;
    }
    if (snapshot.selectedCatalogTypeNames.empty()) return snapshot.currentItems;
    for (const auto& image : snapshot.catalogImages) {
        if (snapshot.selectedCatalogTypeNames.contains(
                fileTypeDisplayName(image.url.pathExtension()))) {
            items.push_back(BrowserItem::image(image));
        }
    }
    return items;
}

void FilterPasses::startPass() {
    pendingPass_.reset();
    auto start = owner_.start();
    // Without a snapshot no generation begins and inProgress stays set; publishPrepared clears it.
    if (!start) return;
    FacetSelection selection;
    // While the counts are being updated the selection stays empty, so this pass shows the items
    // without the facet filter and a later one applies it.
    if (state_->isUpdating()) {
        scheduleRefilterAfterCounts();
    } else {
        selection = state_->selection();
    }
    const auto toggledAt = catalogToggleStartedAt_;
    const std::int64_t generation = generations_.begin();
    const double scheduledAt = absoluteNow();
    queue_.async([weak = weak_from_this(), start = std::move(*start),
                  selection = std::move(selection), toggledAt, generation,
                  scheduledAt]() mutable {
        auto self = weak.lock();
        if (!self || self->currentFilterGeneration() != generation) return;
        const auto& snapshot = start.base;
        const double t0 = absoluteNow();
        auto items = baseItems(snapshot);
        const double t1 = absoluteNow();
        // The steps themselves run to their end, so the generation is checked between them. A pass
        // given up here leaves inProgress set for the newer one to clear.
        if (self->currentFilterGeneration() != generation) return;
        if (!selection.isEmpty())
            items = FilterState::filterItems(items, selection, *self->facets_,
                                             FilterState::dateBucketRanges(platform::Date::now()));
        const double t2 = absoluteNow();
        if (self->currentFilterGeneration() != generation) return;
        if (!snapshot.preservesOrder) items = sortBrowserItems(std::move(items), start.order);
        const std::size_t sortedCount = items.size();
        GroupedItems grouped{std::move(items), {}};
        if (!grouped.items.empty()) {
            switch (start.grouping) {
                case GridGrouping::none:
                    break;
                case GridGrouping::folder:
                    grouped = GridGrouper::groupByFolder(grouped.items, start.directory);
                    break;
                case GridGrouping::edited:
                    grouped = GridGrouper::groupByEditState(grouped.items, *self, generation);
                    break;
                case GridGrouping::dateReceived:
                    grouped = GridGrouper::groupByDateReceived(grouped.items, *self, generation);
                    break;
            }
        }
        const double t3 = absoluteNow();
        DispatchQueue::main().async([weak, generation,
                                     navGeneration = start.navigationGeneration,
                                     grouped = std::move(grouped), sortedCount, scheduledAt, t0, t1,
                                     t2, t3, toggledAt]() mutable {
            auto self = weak.lock();
            if (!self) return;
            // Checked once more, because a newer generation can begin while this result waits on
            // the main queue.
            if (self->currentFilterGeneration() != generation) return;
            // Navigation moved on but no newer generation has begun: the list belongs to the
            // former place and is dropped, and the flag is cleared here.
            if (self->owner_.navigationGeneration() != navGeneration) {
                self->inProgress.set(false);
                return;
            }
            self->owner_.publish(std::move(grouped.items), std::move(grouped.sections));
            self->inProgress.set(false);
            self->catalogToggleStartedAt_.reset();
            const double now = absoluteNow();
            // The total runs from the toggle, the wait from scheduledAt: a toggle at 10.00 s, a
            // pass started at 10.15, the queue reached at 10.16 and the list published at 10.30
            // log 300 ms with a wait of 10.
            if (toggledAt) {
                self->owner_.log(fmt::format(
                    "⏱️ Catalog: spunta → griglia in {:.0f} ms — {} voci (attesa "
                    "{:.0f}, base {:.0f}, filtro {:.0f}, ordinamento {:.0f})",
                    (now - *toggledAt) * 1000, sortedCount, (t0 - scheduledAt) * 1000,
                    (t1 - t0) * 1000, (t2 - t1) * 1000, (t3 - t2) * 1000));
            } else if ((now - scheduledAt) * 1000 > 50) {
                self->owner_.log(
                    fmt::format("⏱️ Griglia ricalcolata in {:.0f} ms — {} voci (base {:.0f}, "
                                "filtro {:.0f}, ordinamento {:.0f})",
                                (now - scheduledAt) * 1000, sortedCount, (t1 - t0) * 1000,
                                (t2 - t1) * 1000, (t3 - t2) * 1000));
            }
        });
    });
}

}  // namespace quillmarsh
