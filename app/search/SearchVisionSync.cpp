#include "app/search/SearchIndex.hpp"
#include "app/search/SearchTagLocalizer.hpp"
#include "app/search/SearchVision.hpp"
#include "platform/L10n.hpp"

namespace quillmarsh::SearchVision {

std::optional<librarykit::BTAssetSearchFields> searchFields(const std::string& path,
                                                            const std::string& device,
                                                            SearchIndex* index) {
    auto& target = index ? *index : SearchIndex::shared();
    std::optional<librarykit::BTAssetSearchFields> fields;
    target.perform([&] {
        const auto row = target.image(path);
        if (!row || !row->stages.contains(SearchStage::vision) ||
            row->visionVersion < currentVisionVersion || row->visionPartial)
            return;
        std::optional<std::vector<std::string>> names;
        if (row->stages.contains(SearchStage::people)) names = target.peopleNames(row->id);
        // A received analysis goes out again only with people names known here.
        if (!row->visionDevice.empty() && !names) return;
        std::vector<std::string> tags;
        std::vector<double> scores;
        for (const auto& tag : target.tags(row->id)) {
            if (tags.size() == maxSyncedTags) break;
            if (tag.source != "vision" && tag.source != "cloud") continue;
            tags.push_back(tag.label);
            scores.push_back(tag.confidence);
        }
        fields = librarykit::BTAssetSearchFields::make(
            std::move(tags), std::move(scores), row->ocrText, row->faceCount, row->visionVersion,
            row->visionDevice.empty() ? device : row->visionDevice, std::move(names));
    });
    return fields;
}

RemoteWriteCount applyRemoteSearchFields(
    const std::vector<std::pair<std::string, librarykit::BTAssetSearchFields>>& fields,
    SearchIndex* index, SearchTagLocalizer* localizer) {
    if (fields.empty()) return {};
    auto& names = localizer ? *localizer : SearchTagLocalizer::shared();
    std::vector<RemoteVisionRecord> records;
    for (const auto& [path, received] : fields) {
        RemoteVisionRecord record;
        record.path = path;
        record.tags = received.scoredTags();
        const auto labels = wordLabels(record.tags);
        record.visionText = searchText(labels, names.translations(labels));
        record.ocrText = received.ocrText;
        record.faceCount = received.faceCount;
        record.visionVersion = static_cast<int>(received.visionVersion);
        record.device = received.visionDevice.empty()
                            ? platform::L10n::text("another device", "another device")
                            : received.visionDevice;
        record.peopleNames = received.peopleNames;
        records.push_back(std::move(record));
    }
    auto& target = index ? *index : SearchIndex::shared();
    RemoteWriteCount count;
    target.perform([&] { count = target.writeRemoteVision(records); });
    return count;
}

}  // namespace quillmarsh::SearchVision
