/*
 * Builds one line per separately shared subfolder, either once through linesOf or continuously
 * through the model, which rebuilds its lines from each set of paths the badges deliver.
 */
#include "app/sharing/InnerSharesNotice.hpp"

#include "app/sharing/FolderShareBadges.hpp"
#include "app/sharing/FolderShareCommands.hpp"

namespace quillmarsh {

namespace {

std::vector<InnerShareLine> linesFor(const std::vector<std::string>& names) {
    std::vector<InnerShareLine> lines;
    lines.reserve(names.size());
    for (const auto& name : names) lines.push_back({name, innerShareNote(name)});
    return lines;
}

}  // namespace

InnerSharesNoticeModel::InnerSharesNoticeModel(platform::URL folder, FolderShareBadges& shares)
    : url(std::move(folder)), badges(shares) {
    // Delivered at once with the current paths, then after every publication.
    followed_ = badges.sharedPaths.subscribe([this](const std::set<std::string>& paths) {
        // Reads the member url, because the parameter folder was already moved from. The
        // comparison below spares followers of lines a publication that concerns other folders.
        auto fresh = linesFor(FolderShareBadges::innerShareNames(paths, url));
        if (fresh != lines.get()) lines.set(std::move(fresh));
    });
}

std::vector<InnerShareLine> InnerSharesNoticeModel::linesOf(const FolderShareBadges& badges,
                                                            const platform::URL& folder) {
    return linesFor(badges.innerShareNames(folder));
}

}  // namespace quillmarsh
