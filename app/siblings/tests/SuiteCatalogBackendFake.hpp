// A suite catalogue for the suite applications model: entries from a reading
// fake, and counts of what the model asked of it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/siblings/SuiteAppsCatalog.hpp"

namespace quillmarsh::testing {

// The counters are atomic and the call list is locked, so the model may call in from a thread
// other than the one on which the test reads the results.
class SuiteCatalogBackendFake final : public SuiteCatalogBackend {
public:
    explicit SuiteCatalogBackendFake(std::shared_ptr<BrowserSuiteDocuments> documents)
        : documents_(std::move(documents)) {}
    std::shared_ptr<BrowserSuiteDocuments> reading() const override { return documents_; }
    void setOnChange(std::function<void()> onChange) override {
        std::lock_guard guard(lock_);
        onChange_ = std::move(onChange);
    }
    void start() override {
        ++starts;
        std::lock_guard guard(lock_);
        calls.push_back("start");
    }
    void stop() override {
        ++stops;
        std::lock_guard guard(lock_);
        calls.push_back("stop");
    }
    std::vector<std::string> startsAndStops() const {
        std::lock_guard guard(lock_);
        return calls;
    }
    // The callback is copied under the lock and run after its release. The mutex is not recursive,
    // so a callback that calls back into this fake would otherwise deadlock.
    void fetchChanges() override {
        ++fetches;
        std::function<void()> during;
        {
            std::lock_guard guard(lock_);
            during = duringFetch;
        }
        if (during) during();
    }
    // Plays the part of a change reported by the backend, on whichever thread calls it. It does
    // nothing while no handler is set, and runs the handler without the lock.
    void changed() {
        std::function<void()> onChange;
        {
            std::lock_guard guard(lock_);
            onChange = onChange_;
        }
        if (onChange) onChange();
    }

    std::atomic<int> starts{0}, stops{0}, fetches{0};
    std::function<void()> duringFetch;  // set before the fetch is asked for

private:
    const std::shared_ptr<BrowserSuiteDocuments> documents_;
    mutable std::mutex lock_;
    std::function<void()> onChange_;
    std::vector<std::string> calls;
};

// Hooks that open the fake.
inline SuiteAppsCatalogHooks suiteCatalogHooksFor(std::shared_ptr<SuiteCatalogBackend> backend) {
    SuiteAppsCatalogHooks hooks;
    // The hook shares ownership, so each opening returns the same backend and the test can inspect
    // it through its own pointer. This opening never fails; tests that need a failure wrap it.
    hooks.openCatalog = [backend]() {
        return std::expected<std::shared_ptr<SuiteCatalogBackend>, std::string>(backend);
    };
    return hooks;
}

}  // namespace quillmarsh::testing
