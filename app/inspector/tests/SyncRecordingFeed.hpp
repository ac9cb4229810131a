// A sync activity feed for tests: records the decisions on original
// requests and answers fixed asset lookups; what it reports of the store is
// each test's own.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/inspector/SyncActivityModel.hpp"

namespace quillmarsh::testing {

// Base for fakes that need a whole feed but care about part of it. Tests set the public fields
// directly, and approve, deny and approveAll only append to decisions in call order; they leave
// requests and busy as they were.
class SyncRecordingFeed : public SyncActivityFeed {
public:
    SyncActivityStatus status() const override { return current; }
    bool accountAvailable() const override { return true; }
    std::optional<platform::Date> lastSyncDate() const override { return std::nullopt; }
    std::vector<SyncOriginalRequest> pendingOriginalRequests() const override { return requests; }
    std::set<std::string> busyAssetIDs() const override { return busy; }
    void approveAll() override { decisions.push_back("all"); }
    void approve(const SyncOriginalRequest& r) override {
        decisions.push_back("approve " + r.assetID);
    }
    void deny(const SyncOriginalRequest& r) override { decisions.push_back("deny " + r.assetID); }
    // Builds the path from the id and never looks on disk, so unknown ids get a URL too.
    std::optional<platform::URL> assetFile(const std::string& id) const override {
        return platform::URL::fileURL("/photos/" + id + ".jpg");
    }
    std::optional<std::string> lastError() const override { return error; }
    // Knows one folder and gives nullopt for others. The second row has another root and mask 0,
    // so b.jpg in /photos/2024 can match it by file name only.
    std::optional<std::vector<SyncPendingAsset>> folderAssets(
        const std::string& folder) const override {
        if (folder != "/photos/2024") return std::nullopt;
        return std::vector<SyncPendingAsset>{{"/photos", "2024/a.jpg", 8},
                                             {"/elsewhere", "b.jpg", 0}};
    }
    // Drops the callback, so a change to the fields below notifies nobody; the model sees it at
    // its next read.
    platform::Subscription observe(std::function<void()>) override { return {}; }

    SyncActivityStatus current{SyncActivityStatus::Kind::disabled, ""};
    std::vector<SyncOriginalRequest> requests;
    std::set<std::string> busy;
    std::vector<std::string> decisions;
    std::optional<std::string> error;
};

}  // namespace quillmarsh::testing
