/*
 * Drives one deletion inbox from five threads at once, four that add and one that removes, then
 * checks that its list holds each surviving identifier exactly once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <thread>
#include <vector>

#include "platform/testing/TestEnvironment.hpp"
#include "suite-sync-documents/SuiteDocumentDeletionInbox.hpp"

namespace suitesyncdocuments {
namespace {

std::shared_ptr<SuiteDocumentStore> openStore() {
    auto store = SuiteDocumentStore::open(
        platform::testing::makeScratchFolder("inbox") / "docs.sqlite", "suitesync.store.inbox");
    EXPECT_TRUE(store);
    return std::move(*store);
}

std::vector<platform::UUID> sorted(std::vector<platform::UUID> ids) {
    std::ranges::sort(ids);
    return ids;
}

// Engine threads add while the work queue removes: no change is lost.
TEST(SuiteDocumentDeletionInbox, ConcurrentChangesLoseNoneAndAddNoneTwice) {
    auto store = openStore();
    SuiteDocumentDeletionInbox inbox(store);
    std::vector<std::vector<platform::UUID>> batches(4);
    std::vector<platform::UUID> all;
    for (auto& batch : batches)
        for (int i = 0; i < 40; ++i) all.push_back(batch.emplace_back(platform::UUID::random()));
    const std::vector<platform::UUID> doomed(batches[3].begin(), batches[3].begin() + 20);
    {
        std::latch ready(static_cast<std::ptrdiff_t>(batches.size()) + 1);
        std::vector<std::jthread> threads;
        for (const auto& batch : batches)
            threads.emplace_back([&inbox, &batch, &ready] {
                ready.arrive_and_wait();
                // Names the batch's first identifier again with each add, so 40 calls mention it
                // 41 times; an inbox that kept duplicates would fail the sorted comparison below.
                for (const auto& id : batch) inbox.add({id, batch.front()});
            });
        threads.emplace_back([&inbox, &doomed, &ready] {
            ready.arrive_and_wait();
            for (const auto& id : doomed) inbox.remove({id});
        });
    }
    // The remover may reach an identifier before it is added, and the fourth batch keeps adding
    // its first one back. This second removal, after the jthreads have joined at the end of the
    // block, settles the outcome: 160 added, 20 removed, 140 left.
    inbox.remove(doomed);
    std::erase_if(all,
                  [&](const auto& id) { return std::ranges::find(doomed, id) != doomed.end(); });
    EXPECT_EQ(sorted(inbox.incoming()), sorted(all));
}

}  // namespace
}  // namespace suitesyncdocuments
