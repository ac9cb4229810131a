#include "camera-raw/RawEditorOpenFiles.hpp"

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "app/log/BufferedLogger.hpp"
#include "app/xmp/XMPWriter.hpp"
#include "platform/DispatchQueue.hpp"

namespace cameraraw {

using platform::URL;

namespace {

struct Registry {
    std::mutex mutex;
    std::set<std::string> open;
    std::map<std::string, URL> deferred;
    RawEditorOpenFiles::RefreshHandler refresh;
};

Registry& registry() {
    static Registry shared;
    return shared;
}

std::string key(const URL& url) {
    return url.standardized().path();
}

std::string sidecarKey(const URL& url) {
    return key(quillmarsh::XMPWriter::defaultSidecarURL(url));
}

}  // namespace

void RawEditorOpenFiles::opened(const URL& fileURL) {
    std::lock_guard lock(registry().mutex);
    registry().open.insert(key(fileURL));
    registry().deferred.erase(key(fileURL));
}

void RawEditorOpenFiles::closed(const URL& fileURL) {
    const std::string sidecar = sidecarKey(fileURL);
    std::vector<URL> redeemed;
    {
        std::lock_guard lock(registry().mutex);
        registry().open.erase(key(fileURL));
        if (auto own = registry().deferred.find(key(fileURL)); own != registry().deferred.end()) {
            redeemed.push_back(own->second);
            registry().deferred.erase(own);
        }
        for (auto it = registry().deferred.begin(); it != registry().deferred.end();) {
            if (sidecarKey(it->second) == sidecar) {
                redeemed.push_back(it->second);
                it = registry().deferred.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (redeemed.empty()) return;
    platform::DispatchQueue::main().async([redeemed] { redeemGridRefreshes(redeemed); });
}

bool RawEditorOpenFiles::isOpen(const URL& imageURL) {
    std::lock_guard lock(registry().mutex);
    return registry().open.contains(key(imageURL));
}

bool RawEditorOpenFiles::sharesSidecarWithOpenFile(const URL& imageURL) {
    const std::string sidecar = sidecarKey(imageURL);
    std::lock_guard lock(registry().mutex);
    for (const std::string& path : registry().open)
        if (sidecarKey(URL::fileURL(path)) == sidecar) return true;
    return false;
}

void RawEditorOpenFiles::deferRefresh(const URL& imageURL) {
    std::lock_guard lock(registry().mutex);
    registry().deferred.insert_or_assign(key(imageURL), imageURL);
}

void RawEditorOpenFiles::dropDeferredRefresh(const URL& imageURL) {
    std::lock_guard lock(registry().mutex);
    registry().deferred.erase(key(imageURL));
}

void RawEditorOpenFiles::setRefreshHandler(RefreshHandler handler) {
    std::lock_guard lock(registry().mutex);
    registry().refresh = std::move(handler);
}

bool RawEditorOpenFiles::hasRefreshHandler() {
    std::lock_guard lock(registry().mutex);
    return static_cast<bool>(registry().refresh);
}

void RawEditorOpenFiles::refreshAfterSidecarWrite(const URL& imageURL) {
    platform::DispatchQueue::main().async([imageURL] {
        RefreshHandler refresh;
        {
            std::lock_guard lock(registry().mutex);
            refresh = registry().refresh;
        }
        if (refresh) refresh(imageURL, "");
    });
}

void RawEditorOpenFiles::redeemGridRefreshes(const std::vector<URL>& imageURLs) {
    RefreshHandler refresh;
    {
        std::lock_guard lock(registry().mutex);
        refresh = registry().refresh;
    }
    for (const URL& url : imageURLs) {
        quillmarsh::BufferedLogger::log("🧾 grid refresh redeemed for " +
                                        url.lastPathComponent() + " (editor closed)");
        if (refresh) refresh(url, redeemReason);
    }
}

void RawEditorOpenFiles::resetForTesting() {
    std::lock_guard lock(registry().mutex);
    registry().open.clear();
    registry().deferred.clear();
    registry().refresh = nullptr;
}

}  // namespace cameraraw
