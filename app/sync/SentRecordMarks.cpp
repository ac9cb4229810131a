#include "app/sync/SentRecordMarks.hpp"

namespace quillmarsh {

namespace {

template <class Map>
std::optional<typename Map::mapped_type> taken(Map& map, const platform::UUID& id) {
    const auto found = map.find(id);
    if (found == map.end()) return std::nullopt;
    auto value = std::move(found->second);
    map.erase(found);
    return value;
}

}  // namespace

SentRecordMarks::Record SentRecordMarks::takeRecord(const UUID& id) {
    return {taken(thumbMtimes_, id), taken(thumbTiers_, id).value_or(0), taken(digests_, id)};
}

std::optional<platform::Date> SentRecordMarks::takeProxy(const UUID& id) {
    return taken(proxyMtimes_, id);
}

void SentRecordMarks::recordFailed(const UUID& id) {
    digests_.erase(id);
    thumbMtimes_.erase(id);
    thumbTiers_.erase(id);
    announced_.erase(id);
}

void SentRecordMarks::proxyFailed(const UUID& id) {
    proxyMtimes_.erase(id);
    announced_.erase(id);
}

void SentRecordMarks::clear() {
    thumbMtimes_.clear();
    proxyMtimes_.clear();
    thumbTiers_.clear();
    digests_.clear();
    announced_.clear();
}

}  // namespace quillmarsh
