// Whether the network is usable (the system has a default route), and its
// changes. The system's monitor is GIO's, run on a thread of its own with a
// private main context; tests give their code a ManualNetworkMonitor.
#pragma once

#include <functional>
#include <memory>

#include "platform/DispatchQueue.hpp"
#include "platform/Subscription.hpp"

namespace platform {

class NetworkMonitor {
public:
    using Handler = std::function<void(bool usable)>;
    virtual ~NetworkMonitor() = default;

    // The state as last seen; any thread.
    virtual bool isUsable() const = 0;
    // Every change of the state, delivered on `queue` (the current state is
    // not delivered). Any thread.
    virtual Subscription observe(Handler handler, DispatchQueue queue) = 0;

    // The process's monitor of the system, started on first use.
    static std::shared_ptr<NetworkMonitor> system();
};

// A monitor whose state the caller sets.
class ManualNetworkMonitor final : public NetworkMonitor {
public:
    explicit ManualNetworkMonitor(bool usable = true);
    ~ManualNetworkMonitor() override;

    bool isUsable() const override;
    Subscription observe(Handler handler, DispatchQueue queue) override;
    // Tells every observer when the state changes.
    void setUsable(bool usable);

    struct Observers;

private:
    std::shared_ptr<Observers> observers_;
};

}  // namespace platform
