#include <gtest/gtest.h>

#include "cloud-web/ClientSlots.hpp"
#include "cloud-web/HttpDaemon.hpp"

namespace cloudweb {
namespace {

using namespace std::chrono_literals;
using Clock = ClientSlots::Clock;

const Clock::time_point start{};

ClientSlots::Figures figures(std::size_t total, std::size_t perClient) {
    return {total, perClient, 5s, 16 * 1024};
}

TEST(ClientSlots, OneAddressGetsItsShareAndNoMore) {
    ClientSlots slots(figures(8, 4));
    for (int c = 0; c < 4; ++c) EXPECT_TRUE(slots.open(c, "a", start).kept) << c;
    const auto fifth = slots.open(4, "a", start);
    EXPECT_FALSE(fifth.kept);
    EXPECT_FALSE(fifth.displaced);
    EXPECT_TRUE(slots.open(5, "b", start).kept);
    // A refused connection's close changes nothing; a kept one's frees its slot.
    slots.closed(4);
    EXPECT_EQ(slots.heldBy("a"), 4u);
    slots.closed(0);
    EXPECT_TRUE(slots.open(6, "a", start).kept);
}

// When every slot is held, a newcomer takes one of the address holding most,
// as long as it would then still hold fewer: the shares even out, and
// addresses holding one each are left alone.
TEST(ClientSlots, WhenFullTheAddressHoldingMostGivesUpASlot) {
    ClientSlots slots(figures(8, 8));
    for (int c = 0; c < 6; ++c) slots.open(c, "a", start);
    for (int c = 6; c < 8; ++c) slots.open(c, "b", start);
    std::vector<ClientSlots::Connection> displaced;
    for (int c = 8; c < 11; ++c) {
        const auto admission = slots.open(c, "c", start);
        EXPECT_TRUE(admission.kept) << c;
        ASSERT_TRUE(admission.displaced) << c;
        displaced.push_back(*admission.displaced);
    }
    // a gave up its oldest, down to shares of 3, 2 and 3.
    EXPECT_EQ(displaced, (std::vector<ClientSlots::Connection>{0, 1, 2}));
    EXPECT_EQ(slots.heldBy("a"), 3u);
    EXPECT_EQ(slots.heldBy("c"), 3u);
    EXPECT_FALSE(slots.open(11, "c", start).kept) << "c would hold most";
    EXPECT_FALSE(slots.open(12, "b", start).kept) << "b would hold as many as a";
    EXPECT_EQ(slots.held(), 8u);
    // A displaced connection's close does not free a second slot.
    for (const auto c : displaced) slots.closed(c);
    EXPECT_EQ(slots.held(), 8u);

    ClientSlots ones(figures(3, 4));
    for (const char* client : {"a", "b", "c"}) ones.open(client[0], client, start);
    const auto refused = ones.open('d', "d", start);
    EXPECT_FALSE(refused.kept);
    EXPECT_FALSE(refused.displaced);
}

TEST(ClientSlots, AConnectionStillWaitingForItsRequestIsDisplacedFirst) {
    ClientSlots slots(figures(4, 4));
    for (int c = 0; c < 3; ++c) slots.open(c, "a", start);
    slots.open(3, "b", start);
    slots.headArrived(0, start + 1s);
    slots.answering(0);
    slots.headArrived(1, start + 1s);
    // 0 is answered, 1 sends its body, 2 has sent nothing.
    EXPECT_EQ(slots.open(4, "c", start + 2s).displaced, 2);
    EXPECT_EQ(slots.open(5, "d", start + 2s).displaced, 1);
}

TEST(ClientSlots, ARequestNotWholeInTimeIsLate) {
    ClientSlots slots(figures(8, 8));
    for (int c = 0; c < 4; ++c) slots.open(c, "a", start);
    // 1's head came at 2 s and its body at 32 KiB: two seconds more.
    slots.headArrived(1, start + 2s);
    slots.bodyArrived(1, 32 * 1024);
    // 2 is answered, 3 was answered at 3 s and waits for its next request.
    slots.headArrived(2, start + 1s);
    slots.answering(2);
    slots.headArrived(3, start + 1s);
    slots.answering(3);
    slots.answered(3, start + 3s);

    auto expiry = slots.expire(start + 4900ms);
    EXPECT_TRUE(expiry.late.empty());
    EXPECT_EQ(expiry.next, start + 5s);
    expiry = slots.expire(start + 5s);
    EXPECT_EQ(expiry.late, std::vector<ClientSlots::Connection>{0});
    EXPECT_EQ(expiry.next, start + 8s);
    expiry = slots.expire(start + 8s);
    EXPECT_EQ(expiry.late, std::vector<ClientSlots::Connection>{3});
    EXPECT_EQ(expiry.next, start + 9s);
    expiry = slots.expire(start + 9s);
    EXPECT_EQ(expiry.late, std::vector<ClientSlots::Connection>{1});
    EXPECT_FALSE(expiry.next) << "an answer in progress has no deadline";
    EXPECT_TRUE(slots.expire(start + 60s).late.empty());
    EXPECT_EQ(slots.held(), 1u);
}

TEST(ConnectionBudget, KeepsDescriptorsForTheStoreAndRoomToJudgeNewcomers) {
    struct Case {
        std::size_t descriptors;
        unsigned threads;
        std::size_t requested;
        std::size_t kept;
        std::size_t open;
    };
    for (const auto& c : {
             Case{1024, 4, 0, 812, 913},    // 1024 - 64 - 8 * 4 = 928 left
             Case{512, 4, 0, 364, 409},     // 416 left
             Case{1024, 2, 8, 8, 16},       // as asked, and 8 more to judge
             Case{512, 4, 5000, 364, 409},  // no more than the descriptors allow
             Case{20, 4, 0, 2, 3},
         }) {
        const auto budget = connectionBudget(c.descriptors, c.threads, c.requested);
        EXPECT_EQ(budget.kept, c.kept) << c.descriptors << " " << c.requested;
        EXPECT_EQ(budget.open, c.open) << c.descriptors << " " << c.requested;
        EXPECT_LT(budget.open, c.descriptors);
    }
}

}  // namespace
}  // namespace cloudweb
