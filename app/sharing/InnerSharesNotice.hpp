// The lines that name the subfolders of a folder that are shared on their
// own: one per name of the badges' inner shares of the folder, kept current
// with every publication of the badges. Main thread, where the badges publish.
#pragma once

#include <string>
#include <vector>

#include "platform/Published.hpp"
#include "platform/Subscription.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class FolderShareBadges;

struct InnerShareLine {
    std::string name;  // the subfolder's name, which identifies the line
    std::string text;  // "“Day” is shared separately and is not part of this share"
    bool operator==(const InnerShareLine&) const = default;
};

class InnerSharesNoticeModel {
public:
    InnerSharesNoticeModel(platform::URL url, FolderShareBadges& badges);
    InnerSharesNoticeModel(const InnerSharesNoticeModel&) = delete;
    InnerSharesNoticeModel& operator=(const InnerSharesNoticeModel&) = delete;

    const platform::URL url;
    FolderShareBadges& badges;
    // Empty when no subfolder has a share of its own; set only when it changes.
    platform::Published<std::vector<InnerShareLine>> lines;

    // The lines of the folder from the badges as they stand.
    static std::vector<InnerShareLine> linesOf(const FolderShareBadges& badges,
                                               const platform::URL& folder);

private:
    platform::Subscription followed_;
};

}  // namespace quillmarsh
