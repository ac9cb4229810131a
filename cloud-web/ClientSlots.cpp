/*
 * Decides which connections may hold a slot and which have run out of time. `slots_` has an entry
 * per known connection, while `byClient_`, `holders_` and `held_` count those that still hold a
 * slot, and the three must change together. Losing a slot, by displacement or by a passed
 * deadline, takes a connection out of the counts at once, but its entry stays until closed() is
 * called for it.
 */
#include "cloud-web/ClientSlots.hpp"

#include <algorithm>
#include <tuple>

namespace cloudweb {

// Zeros are raised to 1: a total of 0 would make open() read the last element of an empty
// `holders_`, and a rate of 0 would divide by zero in bodyArrived().
ClientSlots::ClientSlots(const Figures& figures) : figures_(figures) {
    figures_.total = std::max<std::size_t>(1, figures_.total);
    figures_.perClient = std::max<std::size_t>(1, figures_.perClient);
    figures_.bodyBytesPerSecond = std::max<std::size_t>(1, figures_.bodyBytesPerSecond);
}

std::size_t ClientSlots::heldBy(const std::string& client) const {
    const auto found = byClient_.find(client);
    return found == byClient_.end() ? 0 : found->second.size();
}

// Before the connection is added to or taken from byClient_.
void ClientSlots::count(const std::string& client, std::ptrdiff_t change) {
    const std::size_t before = heldBy(client);
    // A set element cannot be changed in place, so the old pair is removed and a new one inserted.
    // A client with no slots has no pair.
    if (before != 0) holders_.erase({before, client});
    const std::size_t after = before + change;
    if (after != 0) holders_.insert({after, client});
    held_ = held_ + after - before;
}

void ClientSlots::letGo(Connection connection, Slot& slot) {
    slot.lettingGo = true;
    // Must precede the erase, because count() takes the old number from the size of the client's
    // list.
    count(slot.client, -1);
    auto& held = byClient_[slot.client];
    std::erase(held, connection);
    if (held.empty()) byClient_.erase(slot.client);
}

ClientSlots::Admission ClientSlots::open(Connection connection, const std::string& client,
                                         Clock::time_point now) {
    Admission admission;
    const std::size_t before = heldBy(client);
    // A descriptor whose slot was let go is still in `slots_`, so it is refused until closed() has
    // removed it.
    if (slots_.contains(connection) || before >= figures_.perClient) return admission;
    if (held_ >= figures_.total) {
        // Only an address that would still hold fewer than the one holding
        // most takes a slot from it.
        const auto [most, holder] = *holders_.rbegin();
        // With none held here and a most of 1, the newcomer is refused, since a swap would merely
        // reverse the two. With a most of 2, one slot moves and both hold 1.
        if (most <= before + 1) return admission;
        const auto& theirs = byClient_.at(holder);
        // Compares phase first, so the order of the enumerators in Phase matters: a waiting
        // connection opened fifth goes before an answering one opened first.
        const auto victim = *std::ranges::min_element(theirs, {}, [&](Connection c) {
            const Slot& slot = slots_.at(c);
            return std::tuple(slot.phase, slot.order);
        });
        letGo(victim, slots_.at(victim));
        admission.displaced = victim;
    }
    slots_.emplace(connection, Slot{client, Phase::waiting, opened_++, now + figures_.requestTime});
    // Counted before the connection joins the list, for the same reason as in letGo().
    count(client, +1);
    byClient_[client].push_back(connection);
    admission.kept = true;
    return admission;
}

void ClientSlots::headArrived(Connection connection, Clock::time_point now) {
    const auto found = slots_.find(connection);
    if (found == slots_.end()) return;
    found->second.phase = Phase::receiving;
    // The body gets a fresh allowance, whatever was left of the time for the head.
    found->second.deadline = now + figures_.requestTime;
}

void ClientSlots::bodyArrived(Connection connection, std::size_t bytes) {
    const auto found = slots_.find(connection);
    // Bytes count just between the head and the answer. At the default rate, 8192 bytes move the
    // deadline by half a second; it is added to the deadline and not to the present time, so a
    // fast start leaves time in hand.
    if (found == slots_.end() || found->second.phase != Phase::receiving) return;
    // Each byte buys the time it takes at the slowest rate kept.
    found->second.deadline += std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(double(bytes) / double(figures_.bodyBytesPerSecond)));
}

void ClientSlots::answering(Connection connection) {
    const auto found = slots_.find(connection);
    // The old deadline stays in the slot, but expire() passes over this phase.
    if (found != slots_.end()) found->second.phase = Phase::answering;
}

void ClientSlots::answered(Connection connection, Clock::time_point now) {
    const auto found = slots_.find(connection);
    if (found == slots_.end()) return;
    found->second.phase = Phase::waiting;
    found->second.deadline = now + figures_.requestTime;
}

void ClientSlots::closed(Connection connection) {
    const auto found = slots_.find(connection);
    if (found == slots_.end()) return;
    // A slot already let go has left the counts, and letting it go again would subtract it twice.
    if (!found->second.lettingGo) letGo(connection, found->second);
    slots_.erase(found);
}

ClientSlots::Expiry ClientSlots::expire(Clock::time_point now) {
    Expiry expiry;
    // letGo() does not touch `slots_`, so the loop stays valid while it marks entries; the mark
    // also keeps a late connection from being reported again.
    for (auto& [connection, slot] : slots_) {
        if (slot.lettingGo || slot.phase == Phase::answering) continue;
        // A deadline equal to `now` is already late. `next` stays empty when no remaining
        // connection has a deadline running.
        if (slot.deadline <= now) {
            letGo(connection, slot);
            expiry.late.push_back(connection);
        } else if (!expiry.next || slot.deadline < *expiry.next) {
            expiry.next = slot.deadline;
        }
    }
    return expiry;
}

}  // namespace cloudweb
