#include "app/search/SearchIndexer.hpp"

#include <fmt/format.h>

#include "app/log/BufferedLogger.hpp"
#include "app/search/SearchDefaults.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {

namespace {

bool isAtOrBelow(const std::string& path, const std::string& root) {
    if (path == root) return true;
    if (root == "/") return path.starts_with("/");
    return path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/';
}

}  // namespace

SearchIndexer::SearchIndexer()
    : ingestQueue_("com.mossgardener.search.ingest", platform::QoS::utility) {}

SearchIndexer::~SearchIndexer() = default;

SearchIndexer& SearchIndexer::shared() {
    return platform::SharedInstance<SearchIndexer>::get();
}

bool SearchIndexer::indexingEnabled() {
    return platform::UserDefaults::standard().value(SearchDefaults::indexingEnabled);
}

void SearchIndexer::start() {
    std::lock_guard guard(lock_);
    started_ = true;
}

bool SearchIndexer::isStarted() const {
    std::lock_guard guard(lock_);
    return started_;
}

std::optional<std::vector<std::string>> SearchIndexer::libraryRoots() const {
    std::lock_guard guard(lock_);
    return libraryRoots_;
}

std::optional<std::string> SearchIndexer::scopeRoot() const {
    std::lock_guard guard(lock_);
    return scopeRoot_;
}

std::vector<std::string> SearchIndexer::priorityPrefixes() const {
    std::lock_guard guard(lock_);
    return priorityPrefixes_;
}

void SearchIndexer::setLibraryRoots(std::vector<std::string> roots, bool kick) {
    {
        std::lock_guard guard(lock_);
        libraryRoots_ = std::move(roots);
    }
    // The ingest pass joins the search database; until then a kick has
    // nothing to take in.
    if (kick) ingestQueue_.async([] {});
}

void SearchIndexer::prioritize(const platform::URL& folder, const std::vector<BrowserItem>& items) {
    if (!indexingEnabled()) return;
    std::vector<std::string> prefixes{folder.standardized().path()};
    for (const auto& item : items) {
        if (const auto* image = item.asImage()) prefixes.push_back(image->url.path());
    }
    std::lock_guard guard(lock_);
    priorityPrefixes_ = std::move(prefixes);
}

void SearchIndexer::setScopeRoot(std::optional<std::string> root) {
    bool changed = false;
    {
        std::lock_guard guard(lock_);
        changed = scopeRoot_ != root;
        scopeRoot_ = std::move(root);
    }
    if (changed) ingestQueue_.async([] {});
}

void SearchIndexer::setRootAvailable(const std::string& path, bool available) {
    ingestQueue_.async([path, available] {
        // No image is indexed yet, so no row changes.
        BufferedLogger::log(fmt::format("🔎 SearchIndexer: {} {} righe sotto {}",
                                        available ? "riaccese" : "spente", 0, path));
    });
}

void SearchIndexer::setVolumeAvailable(const std::string&, bool) {
    ingestQueue_.async([] {});
}

void SearchIndexer::ingestWalkedFiles(std::vector<SearchWalkedFile> files,
                                      const std::string& rootPath) {
    if (!indexingEnabled() || files.empty() || !isInsideLibraryRoots(rootPath)) return;
    ingestQueue_.async([files = std::move(files)] {});
}

void SearchIndexer::reconcileCatalog(const std::vector<ImageFile>& images,
                                     const std::vector<platform::URL>&) {
    if (!indexingEnabled() || images.empty()) return;
    ingestQueue_.async([] {});
}

bool SearchIndexer::isInsideLibraryRoots(const std::string& rootPath) const {
    std::lock_guard guard(lock_);
    if (!libraryRoots_ || libraryRoots_->empty()) return true;
    for (const auto& root : *libraryRoots_) {
        if (isAtOrBelow(rootPath, root)) return true;
    }
    return false;
}

}  // namespace quillmarsh
