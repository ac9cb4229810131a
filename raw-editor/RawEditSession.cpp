#include "raw-editor/RawEditSession.hpp"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <utility>

#include "app/log/BufferedLogger.hpp"
#include "camera-raw/RawDevelopClipboard.hpp"
#include "camera-raw/RawEditHistory.hpp"
#include "camera-raw/RawEditorOpenFiles.hpp"
#include "platform/FileFacts.hpp"
#include "platform/Text.hpp"

namespace cameraraw {

using platform::URL;

namespace {

bool isRaw(const URL& url) {
    return platform::FileFacts::isCameraRawExtension(url.pathExtension());
}

std::vector<URL> rawOnly(const std::vector<URL>& urls) {
    std::vector<URL> raw;
    std::ranges::copy_if(urls, std::back_inserter(raw), isRaw);
    return raw;
}

bool holds(const std::vector<URL>& list, const URL& file) {
    const std::string path = file.standardized().path();
    return std::ranges::any_of(list, [&](const URL& u) { return u.standardized().path() == path; });
}

}  // namespace

std::vector<URL> folderRawFiles(const URL& beside) {
    std::vector<URL> files;
    auto entries = platform::FileSystem::listDirectory(beside.deletingLastPathComponent().path());
    if (!entries) return files;
    for (const auto& entry : *entries)
        if (!entry.name.starts_with('.') && entry.type != platform::FileType::directory)
            files.push_back(URL::fileURL(entry.path.string()));
    std::ranges::stable_sort(files, [](const URL& a, const URL& b) {
        return platform::Text::localizedStandardCompare(a.lastPathComponent(),
                                                        b.lastPathComponent()) < 0;
    });
    return rawOnly(files);
}

std::vector<URL> navigationList(const URL& file, const std::vector<URL>& filtered,
                                const std::vector<URL>& all) {
    for (const auto* candidates : {&filtered, &all})
        if (auto raw = rawOnly(*candidates); holds(raw, file)) return raw;
    return folderRawFiles(file);
}

std::optional<URL> navigationTarget(const std::vector<URL>& list, const URL& file, int direction) {
    if (direction == 0 || list.size() < 2) return std::nullopt;
    const std::string path = file.standardized().path();
    const auto at =
        std::ranges::find_if(list, [&](const URL& u) { return u.standardized().path() == path; });
    if (at == list.end()) return std::nullopt;
    const auto index = static_cast<std::size_t>(at - list.begin());
    const std::size_t target =
        direction < 1 ? (index + list.size() - 1) % list.size() : (index + 1) % list.size();
    if (list[target].standardized().path() == path) return std::nullopt;
    return list[target];
}

DevelopPayload RawEditSession::open(const URL& file) {
    file_ = file;
    wrote_ = cancelled_ = false;
    found_ = RawEditorSidecar::fileOf(file);
    RawEditorOpenFiles::opened(file);
    const DevelopPayload payload = RawDevelopClipboard::currentPayloadFromSidecar(file);
    sidecar_.setPersistedSignature(settingsSignature(payload));
    opening_ = payload;
    return payload;
}

void RawEditSession::settle(const DevelopPayload& shown) {
    sidecar_.setPersistedSignature(settingsSignature(shown));
    opening_ = shown;
}

void RawEditSession::recordHistoryOnClose(const DevelopPayload& current, const Snapshot& snapshot) {
    std::optional<DevelopPayload> opening = std::exchange(opening_, std::nullopt);
    if (!opening) return;
    if (!DevelopPayload::differs(current, *opening)) {
        quillmarsh::BufferedLogger::log("🕘 history: " + file_.lastPathComponent() +
                                        " left unchanged — no version");
        return;
    }
    auto record = [file = file_, current](std::optional<platform::Data> png) {
        const platform::Date savedAt = platform::Date::now();
        RawEditHistory::historyQueue().async([file, savedAt, current, png = std::move(png)] {
            RawEditHistory::recordHistoryVersion(file, savedAt, current, std::nullopt, png);
        });
    };
    if (snapshot)
        snapshot(record);
    else
        record(std::nullopt);
}

void RawEditSession::changed(const DevelopPayload& current) {
    if (cancelled_) return;
    if (!sidecar_.persist(file_, current)) return;
    wrote_ = true;
    if (isOffline_ && isOffline_(file_.standardized())) adoptRenderOffline();
}

void RawEditSession::adoptRenderOffline() const {
    if (!render_) return;
    render_(RawEditorSidecar::offlineRenderEdge,
            [file = file_, adopt = adopt_, queue = RawEditorSidecar::queue(sidecar_.variant())](
                std::optional<MGDevelopedImage> render) {
                queue.async([file, adopt,
                             render = std::make_shared<const std::optional<MGDevelopedImage>>(
                                 std::move(render))] {
                    RawEditorSidecar::adoptOfflineSnapshot(*render, file, adopt);
                });
            });
}

void RawEditSession::close(const DevelopPayload& current, const Snapshot& snapshot) {
    changed(current);
    if (cancelled_ && std::exchange(wrote_, false))
        RawEditorSidecar::queue(sidecar_.variant()).async([file = file_, found = found_] {
            RawEditorSidecar::restoreSidecar(file, found);
        });
    recordHistoryOnClose(current, snapshot);
}

void RawEditSession::release() const {
    RawEditorOpenFiles::closed(file_);
}

DevelopPayload RawEditSession::moveTo(const URL& target, const DevelopPayload& current,
                                      const Snapshot& snapshot) {
    close(current, snapshot);
    release();
    return open(target);
}

}  // namespace cameraraw
