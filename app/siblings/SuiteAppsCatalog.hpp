// The model of the sibling applications' documents in front of the suite
// document catalogue: one node per application with its document count and
// bytes, a revision that grows with each change, and the fetch schedule of the
// catalogue's engine. One shared instance; main thread only, except the
// reads of SuiteCatalogSource.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/folders/BrowserSuiteDocuments.hpp"
#include "app/siblings/SuiteApp.hpp"
#include "platform/Date.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/Published.hpp"
#include "platform/SharedInstance.hpp"

namespace quillmarsh {

// The suite catalogue as the model drives it; tests fake it.
class SuiteCatalogBackend {
public:
    virtual ~SuiteCatalogBackend() = default;
    virtual std::shared_ptr<BrowserSuiteDocuments> reading() const = 0;
    // The handler may be called from any thread.
    virtual void setOnChange(std::function<void()> onChange) = 0;
    // Blocking; called off the main thread.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void fetchChanges() = 0;
};

struct SuiteAppsCatalogHooks {
    // Makes the catalogue; the error's description on failure.
    std::function<std::expected<std::shared_ptr<SuiteCatalogBackend>, std::string>()> openCatalog;
    std::function<bool()> isApplicationActive;  // none: active
    // Where the program's coming to the front is posted; none: not watched.
    platform::NotificationCenter* notificationCenter = nullptr;
    // The suite application the grid shows, and closing it.
    std::function<std::optional<std::string>()> openAppKey;
    std::function<void()> closeOpenApp;
};

class SuiteAppsCatalog : public SuiteCatalogSource {
public:
    struct Node {
        SuiteApp app;
        std::int64_t count = 0;
        std::int64_t bytes = 0;
        std::string_view id() const { return app.key; }
        bool operator==(const Node&) const = default;
    };
    // Application key → (document ID, signature), ordered by ID, one per ID.
    using Signatures = std::map<std::string, std::vector<std::pair<platform::UUID, std::string>>>;

    static constexpr double pollInterval = 15;
    static constexpr double activeFetchAge = 60;
    static constexpr double backgroundFetchAge = 300;
    static constexpr double stuckFetchAge = 180;

    // Starts remembering the sibling applications' running copies.
    explicit SuiteAppsCatalog(SuiteAppsCatalogHooks hooks = {});
    ~SuiteAppsCatalog() override;
    SuiteAppsCatalog(const SuiteAppsCatalog&) = delete;
    SuiteAppsCatalog& operator=(const SuiteAppsCatalog&) = delete;

    // Made on first use over the catalogue in the sync folder, never destroyed.
    static SuiteAppsCatalog& shared();
    static std::shared_ptr<SuiteAppsCatalog> makeSharedInstance();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;

    platform::Published<std::vector<Node>> nodes;
    platform::Published<std::int64_t> revision{0};

    bool isRunning() const override;
    std::shared_ptr<BrowserSuiteDocuments> catalog() const override;
    platform::Subscription onRevision(std::function<void()> callback) override;

    void start();
    void stop();
    // Starts a fetch unless one begun less than three minutes ago runs.
    void fetchIfDue();
    std::optional<Node> node(const std::string& appKey) const;
    // Raises the revision by one (main thread).
    void noteContentChanged();
    // Whether the program is in front, from the shell at launch.
    void setApplicationActivity(std::function<bool()> isActive);
    bool hasApplicationActivity() const { return static_cast<bool>(hooks_.isApplicationActive); }
    // Wires the grid's open application after the folder manager exists.
    void setOpenAppAccess(std::function<std::optional<std::string>()> openAppKey,
                          std::function<void()> closeOpenApp);
    bool hasOpenAppAccess() const { return hooks_.openAppKey && hooks_.closeOpenApp; }

    // Opens the document in its sibling application (main thread); false
    // when nothing was opened.
    bool open(const SuiteCatalogEntry& entry) const;

    // "<modified, seconds since 1970>|<content hash>|<name>".
    static std::string documentSignature(const SuiteCatalogEntry& entry);
    // The signatures of every application's primary documents.
    static Signatures documentSignatures(const BrowserSuiteDocuments& documents);
    // The refresh log line for a fetch, none when nothing changed.
    static std::optional<std::string> refreshLine(const Signatures& before, const Signatures& after);

private:
    void reloadNodes();
    void startPolling();
    void poll(std::uint64_t pollGeneration);
    Signatures documentSignatures() const;
    void closeOpenAppIfGone();

    SuiteAppsCatalogHooks hooks_;
    const std::shared_ptr<SuiteAppsCatalog*> self_;  // weak handle for queued work
    platform::Subscription activationObserver_;
    mutable std::mutex lock_;                        // guards the two below for other threads
    bool isRunning_ = false;
    std::shared_ptr<SuiteCatalogBackend> backend_;
    // The backend's starts and stops, one after another in the order asked.
    const platform::DispatchQueue backendQueue_{"suite.catalog.lifecycle", platform::QoS::utility};
    std::uint64_t pollGeneration_ = 0;
    platform::Date lastFetchStarted_ = platform::Date::fromReference(-1e18);
    std::optional<std::int64_t> fetchInFlight_;
    std::int64_t fetchGeneration_ = 0;
};

}  // namespace quillmarsh
