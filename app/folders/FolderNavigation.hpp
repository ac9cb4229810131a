// The navigation of the browser's centre: the back and forward history, the
// last folder opened (its record in the settings) and whether that folder was
// reopened at launch. Opening a folder is its owner's. Main thread; no lock.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/folders/FolderDefaults.hpp"
#include "app/folders/NavigationHistory.hpp"
#include "platform/URL.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {

class FolderNavigation {
public:
    static constexpr std::string_view lastFolderKey = FolderDefaults::lastDirectory.name;

    struct Services {
        platform::UserDefaults* defaults = nullptr;               // required
        std::function<void(const std::string&)> log;    // session log
        std::function<void(const std::string&)> print;  // standard output
    };

    // What launch does with the last folder.
    struct Reopening {
        enum class Kind { alreadyDone, reopen, emptyCentre, nothingToReopen };
        Kind kind = Kind::nothingToReopen;
        std::optional<platform::URL> folder;  // with reopen
    };
    // Which folders the centre may show and which lie on a disk not plugged in.
    struct Reach {
        std::function<bool(const platform::URL&)> isShowable;
        std::function<bool(const platform::URL&)> isOnUnpluggedDisk;
        // Whether the program runs confined, where a folder it may no longer
        // read is asked for again (requestFolderPermission).
        std::function<bool()> isSandboxed;
    };

    explicit FolderNavigation(Services services);

    const NavigationHistory& history() const { return history_; }
    NavigationHistory& history() { return history_; }
    void setHistory(NavigationHistory history) { history_ = std::move(history); }

    // Once per run: the stored last folder when the centre may show it and it
    // is there (or on a disk not plugged in, or granted again when confined); a
    // stored folder it may not show, or that is gone, is forgotten.
    Reopening lastFolderToReopen(const Reach& reach);
    // Stores `url` as the last folder and checks what was stored.
    void saveLastFolder(const platform::URL& url);
    void forgetLastFolder();

    // The parent of `current` when it is not the root and `isShowable` allows it.
    static std::optional<platform::URL> parentFolder(
        const std::optional<platform::URL>& current,
        const std::function<bool(const platform::URL&)>& isShowable);

private:
    void log(const std::string& line) const;
    void print(const std::string& line) const;

    Services services_;
    NavigationHistory history_;
    bool hasReopenedLastFolder_ = false;
};

}  // namespace quillmarsh
