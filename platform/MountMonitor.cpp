/*
 * Turns successive snapshots of the mount table into mount and unmount events. The constructor
 * takes the first snapshot as the baseline; a timer on the main queue then compares each new one
 * with the last and hands the differences to the subscribers. The timer and the subscriptions hold
 * the shared state only weakly, so a tick or a cancel that comes after the monitor is gone does
 * nothing.
 */
#include "platform/MountMonitor.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/DispatchQueue.hpp"
#include "platform/SharedInstance.hpp"

namespace platform {

namespace {

// Mount point -> the device on top there.
using Table = std::map<std::string, std::string>;

std::optional<Table> readTable(const Volumes::MountInfoSource& source) {
    if (!source) return std::nullopt;
    auto text = source();
    if (!text) return std::nullopt;
    Table table;
    // Assignment overwrites, so of several mounts stacked on one point the last one parsed is
    // kept.
    for (auto& m : Volumes::parseMountInfo(*text)) table[m.mountPoint] = m.device();
    return table;
}

// With /a on sda1 before and on sdb1 after, the path is in both tables, so comparing the devices
// is what yields unmounted /a, then mounted /a.
std::vector<MountEvent> difference(const Table& before, const Table& after) {
    std::vector<MountEvent> unmounted, mounted;
    for (auto& [path, device] : before) {
        auto it = after.find(path);
        if (it == after.end() || it->second != device)
            unmounted.push_back({MountEvent::Kind::unmounted, path});
    }
    for (auto& [path, device] : after) {
        auto it = before.find(path);
        if (it == before.end() || it->second != device)
            mounted.push_back({MountEvent::Kind::mounted, path});
    }
    unmounted.insert(unmounted.end(), mounted.begin(), mounted.end());
    return unmounted;
}

}  // namespace

struct MountMonitor::State {
    Volumes::MountInfoSource source;
    Table last;  // touched only by the poll on the main queue (and the constructor)

    std::mutex mutex;
    std::map<int, std::shared_ptr<Handler>> subscribers;
    int nextId = 0;

    void poll() {
        auto table = readTable(source);
        // `last` stays as it was, so changes missed here show up at the next good read. Taking the
        // failure for an empty table would report each known mount as gone.
        if (!table) return;
        auto events = difference(last, *table);
        last = std::move(*table);
        if (events.empty()) return;
        std::vector<std::pair<int, std::shared_ptr<Handler>>> targets;
        {
            std::lock_guard lock(mutex);
            // Handlers run from this copy without the mutex, which subscribing and cancelling also
            // take. The shared pointers keep a handler alive while it runs, even if it cancels
            // itself.
            targets.assign(subscribers.begin(), subscribers.end());
        }
        for (auto& event : events) {
            for (auto& [id, handler] : targets) {
                {
                    // A handler may cancel itself or others.
                    std::lock_guard lock(mutex);
                    if (!subscribers.contains(id)) continue;
                }
                (*handler)(event);
            }
        }
    }
};

MountMonitor::MountMonitor(Volumes::MountInfoSource source, double interval)
    : state_(std::make_shared<State>()) {
    state_->source = std::move(source);
    // If this read fails the baseline is empty, and the first good read reports each mount in it
    // as mounted.
    state_->last = readTable(state_->source).value_or(Table{});
    std::weak_ptr<State> weak = state_;
    timer_ = std::make_unique<Timer>(DispatchQueue::main(), [weak] {
        if (auto s = weak.lock()) s->poll();
    });
    timer_->schedule(interval, interval);
    timer_->resume();
}

MountMonitor::~MountMonitor() {
    timer_->cancel();
}

Subscription MountMonitor::subscribe(Handler handler) {
    if (!handler) return {};
    int id;
    {
        std::lock_guard lock(state_->mutex);
        id = state_->nextId++;
        state_->subscribers.emplace(id, std::make_shared<Handler>(std::move(handler)));
    }
    std::weak_ptr<State> weak = state_;
    return Subscription([weak, id] {
        if (auto s = weak.lock()) {
            std::shared_ptr<Handler> removed;  // destroyed outside the lock
            std::lock_guard lock(s->mutex);
            auto it = s->subscribers.find(id);
            if (it == s->subscribers.end()) return;
            removed = std::move(it->second);
            s->subscribers.erase(it);
        }
    });
}

MountMonitor& MountMonitor::shared() {
    return SharedInstance<MountMonitor>::get();
}

}  // namespace platform
