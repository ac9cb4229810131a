#include "app/sync/StructureLaneLog.hpp"

#include <algorithm>
#include <filesystem>

#include "app/log/BufferedLogger.hpp"
#include "app/sync/LibrarySyncSettings.hpp"

namespace quillmarsh {

void StructureLaneLog::note(
    const std::map<platform::UUID, int>& folders, int sent, std::size_t waiting,
    const std::function<std::optional<std::string>(const platform::UUID&)>& folderPath) {
    sent_ += sent;
    for (const auto& [folderID, count] : folders) {
        const auto found =
            std::ranges::find(folders_, folderID, &std::pair<platform::UUID, int>::first);
        if (found == folders_.end())
            folders_.emplace_back(folderID, count);
        else
            found->second += count;
    }
    const auto now = platform::Date::now();
    const bool due = waiting == 0 || !lastLine_ || now.secondsSince(*lastLine_) >= 10.0;
    if (sent_ < 1 || !due) return;
    std::string names;
    int named = 0;
    for (const auto& [folderID, count] : folders_) {
        if (named == 3) break;
        ++named;
        const auto path = folderPath(folderID);  // a failed read leaves the name out
        if (!path) continue;
        if (!names.empty()) names += ", ";
        names += "«" +
                 std::filesystem::path(LibrarySyncSettings::normalPath(*path)).filename().string() +
                 "»";
    }
    if (folders_.size() >= 4) names += " …";
    BufferedLogger::log("☁️ Sync ⇧ struttura: " + std::to_string(sent_) +
                        " foto annunciate senza anteprima in " + std::to_string(folders_.size()) +
                        " cartelle (" + names + "), " + std::to_string(waiting) +
                        " ancora da annunciare — anteprime dopo, col backfill");
    sent_ = 0;
    folders_.clear();
    lastLine_ = now;
}

}  // namespace quillmarsh
