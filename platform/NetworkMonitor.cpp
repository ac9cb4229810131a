/*
 * Keeps one flag for whether the network is usable and tells observers, each on the queue it
 * chose, when the flag flips. The manual monitor holds the flag and the handlers. The system
 * monitor wraps a manual one and feeds it from GIO's signal on a thread of its own, so both
 * deliver changes the same way.
 */
#include "platform/NetworkMonitor.hpp"

#include <gio/gio.h>

#include <atomic>
#include <map>
#include <mutex>
#include <future>
#include <thread>

#include "platform/SignalStack.hpp"

namespace platform {

struct ManualNetworkMonitor::Observers {
    std::mutex mutex;
    std::atomic<bool> usable{true};
    int next = 0;
    std::map<int, std::pair<Handler, DispatchQueue>> handlers;

    Subscription add(Handler handler, DispatchQueue queue, const std::shared_ptr<Observers>& self) {
        std::lock_guard lock(mutex);
        const int token = next++;
        handlers.emplace(token, std::make_pair(std::move(handler), std::move(queue)));
        // The weak pointer lets a Subscription outlive the monitor without keeping the handlers
        // alive; cancelling it then does nothing.
        return Subscription([weak = std::weak_ptr<Observers>(self), token] {
            if (auto s = weak.lock()) {
                std::lock_guard lock(s->mutex);
                s->handlers.erase(token);
            }
        });
    }

    void set(bool value, const std::shared_ptr<Observers>& self) {
        // Only a flip goes further: with the flag at true, set(true) returns here, while
        // set(false) queues one call for each handler.
        if (usable.exchange(value) == value) return;
        std::lock_guard lock(mutex);
        for (const auto& [token, entry] : handlers) {
            // The queued call carries the token, not the handler, and looks it up when it runs, so
            // a subscription cancelled in between is not called. `value` is the one from this
            // flip, even if the flag has changed again since.
            entry.second.async([weak = std::weak_ptr<Observers>(self), token, value] {
                auto s = weak.lock();
                if (!s) return;
                Handler handler;
                {
                    std::lock_guard lock(s->mutex);
                    auto found = s->handlers.find(token);
                    if (found == s->handlers.end()) return;
                    // Copied so that it can be called without the mutex; a handler that observes
                    // or cancels would otherwise lock the same mutex twice.
                    handler = found->second.first;
                }
                handler(value);
            });
        }
    }
};

ManualNetworkMonitor::ManualNetworkMonitor(bool usable)
    : observers_(std::make_shared<Observers>()) {
    observers_->usable = usable;
}

ManualNetworkMonitor::~ManualNetworkMonitor() = default;

bool ManualNetworkMonitor::isUsable() const { return observers_->usable; }

Subscription ManualNetworkMonitor::observe(Handler handler, DispatchQueue queue) {
    return observers_->add(std::move(handler), std::move(queue), observers_);
}

void ManualNetworkMonitor::setUsable(bool usable) { observers_->set(usable, observers_); }

namespace {

// GIO's default monitor lives in the main context that was the thread's
// default when it was made; this thread iterates that context for the
// process's life, so its state stays current without a GLib loop elsewhere.
class GioNetworkMonitor final : public NetworkMonitor {
public:
    GioNetworkMonitor() : manual_(std::make_shared<ManualNetworkMonitor>(true)) {
        std::promise<void> ready;
        auto started = ready.get_future();
        thread_ = std::thread([this, &ready] {
            useOwnSignalStack();
            context_ = g_main_context_new();
            g_main_context_push_thread_default(context_);
            loop_ = g_main_loop_new(context_, FALSE);
            GNetworkMonitor* monitor = g_network_monitor_get_default();
            // Replaces the initial true with GIO's answer before the constructor returns, so the
            // first isUsable() does not report a mere default.
            manual_->setUsable(g_network_monitor_get_network_available(monitor));
            g_signal_connect(monitor, "network-changed", G_CALLBACK(&GioNetworkMonitor::changed),
                             this);
            ready.set_value();
            g_main_loop_run(loop_);
            g_signal_handlers_disconnect_by_data(monitor, this);
            g_main_context_pop_thread_default(context_);
        });
        // The thread sets context_ and loop_; until this wait ends they may still be null, and the
        // destructor needs both.
        started.wait();
    }

    ~GioNetworkMonitor() override {
        g_main_context_invoke(context_, [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        }, loop_);
        // The thread still uses the loop and the context after the quit, to return from the run
        // and pop the context, so both are released only after the join.
        thread_.join();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }

    bool isUsable() const override { return manual_->isUsable(); }
    Subscription observe(Handler handler, DispatchQueue queue) override {
        return manual_->observe(std::move(handler), std::move(queue));
    }

private:
    // Runs on the thread that iterates the context. GIO may emit the signal without a change in
    // availability; setUsable drops such repeats.
    static void changed(GNetworkMonitor*, gboolean available, gpointer self) {
        static_cast<GioNetworkMonitor*>(self)->manual_->setUsable(available);
    }

    std::shared_ptr<ManualNetworkMonitor> manual_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
};

}  // namespace

// The first call blocks until the GIO thread has started, and concurrent first calls wait for that
// one construction. The pointer is never deleted, so the monitor's destructor does not run at
// exit.
std::shared_ptr<NetworkMonitor> NetworkMonitor::system() {
    // Kept for the process's life: GIO's monitor is a process singleton.
    static auto* monitor = new std::shared_ptr<NetworkMonitor>(std::make_shared<GioNetworkMonitor>());
    return *monitor;
}

}  // namespace platform
