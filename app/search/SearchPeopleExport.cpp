#include "app/search/SearchPeopleExport.hpp"

#include <algorithm>
#include <cmath>

#include "app/search/SearchIndex.hpp"
#include "platform/L10n.hpp"

namespace quillmarsh::SearchPeopleExport {

namespace {

using platform::L10n;

std::string localized(std::string_view key) {
    return L10n::text(key, key);
}

XMPOrientation orientationOf(int exif) {
    return exif >= 1 && exif <= 8 ? XMPOrientation::fromEXIF(exif) : XMPOrientation{};
}

}  // namespace

XMPFaceRegion regionOfFace(double x, double y, double width, double height,
                           XMPOrientation orientation) {
    // The inverse of the orientation: undo the turn, then the mirror.
    const int turns =
        orientation.mirrored ? orientation.quarterTurnsCW : (4 - orientation.quarterTurnsCW) % 4;
    const auto map = [&](double px, double py) {
        if (orientation.mirrored) px = 1 - px;
        switch (turns) {
            case 1:
                return std::pair{1 - py, px};
            case 2:
                return std::pair{1 - px, 1 - py};
            case 3:
                return std::pair{py, 1 - px};
            default:
                return std::pair{px, py};
        }
    };
    const auto [ax, ay] = map(x, y);
    const auto [bx, by] = map(x + width, y + height);
    XMPFaceRegion region;
    region.x = std::min(ax, bx);
    region.y = std::min(ay, by);
    region.width = std::abs(ax - bx);
    region.height = std::abs(ay - by);
    return region;
}

Plan makePlan(const std::vector<platform::URL>& urls, SearchIndex& index,
              const Services& services) {
    Plan plan;
    for (const auto& url : urls) {
        if (services.isReadOnly && services.isReadOnly(url)) {
            ++plan.readOnly;
            continue;
        }
        const auto path = url.standardized().path();
        SearchIndex::NamedFaces named;
        std::optional<IndexedImage> row;
        index.perform([&] {
            named = index.namedFaces(path);
            if (named.faces.empty()) row = index.image(path);
        });
        if (named.faces.empty()) {
            if (row && row->stages.contains(SearchStage::people))
                ++plan.noNames;
            else
                ++plan.notAnalyzed;
            continue;
        }
        const auto stored = services.readMetadata ? services.readMetadata(url) : std::nullopt;
        if (!stored || stored->width < 1 || stored->height < 1) {
            ++plan.unreadable;
            continue;
        }
        XMPOrientation orientation = orientationOf(named.orientation);
        if (named.orientation < 1) {
            const auto sidecar =
                services.sidecarOrientation ? services.sidecarOrientation(url) : std::nullopt;
            orientation = sidecar ? *sidecar : orientationOf(stored->orientation);
        }
        Job job{url, {}, stored->width, stored->height};
        for (const auto& [face, name] : named.faces) {
            auto region = regionOfFace(face.x, face.y, face.width, face.height, orientation);
            region.name = name;
            job.regions.push_back(std::move(region));
        }
        plan.people += static_cast<std::int64_t>(job.regions.size());
        plan.work.push_back(std::move(job));
    }
    return plan;
}

std::string planSummary(const Plan& plan) {
    auto text = L10n::format(localized("%lld photos · %lld people"),
                             static_cast<std::int64_t>(plan.work.size()), plan.people);
    if (plan.noNames > 0) text += L10n::format(localized(" · %lld without a name"), plan.noNames);
    if (plan.notAnalyzed > 0)
        text += L10n::format(localized(" · %lld not analyzed yet"), plan.notAnalyzed);
    if (plan.readOnly > 0) text += L10n::format(localized(" · %lld read-only"), plan.readOnly);
    return text;
}

}  // namespace quillmarsh::SearchPeopleExport
