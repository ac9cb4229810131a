#include "app/search/PeopleClusterer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cfloat>
#include <map>
#include <set>

#include "app/cache/BTBackgroundGovernor.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/search/QueryVocabulary.hpp"
#include "app/search/SearchIndex.hpp"
#include "app/search/SearchIndexer.hpp"
#include "app/search/SearchNotifications.hpp"
#include "platform/Clock.hpp"
#include "platform/NotificationCenter.hpp"

namespace quillmarsh {

namespace {


void addInto(std::vector<float>& sum, const std::vector<float>& v) {
    for (std::size_t i = 0; i < sum.size() && i < v.size(); ++i) sum[i] += v[i];
}

}  // namespace

PeopleClusterer::Collaborators PeopleClusterer::Collaborators::standard() {
    Collaborators c;
    c.index = []() -> SearchIndex& { return SearchIndex::shared(); };
    c.backgroundDelay = [] { return BTBackgroundGovernor::shared().backgroundDelay(); };
    c.tryAcquireSlot = [] {
        return BTBackgroundGovernor::shared().tryAcquireSlot("PeopleClusterer");
    };
    c.releaseSlot = [] { BTBackgroundGovernor::shared().releaseSlot(); };
    c.noteWaiting = [] { BTBackgroundGovernor::shared().noteWaiting("PeopleClusterer"); };
    c.invalidateVocabulary = [] { QueryVocabulary::shared().invalidate(); };
    c.uploadSearchFields = [](const std::vector<std::string>& paths) {
        if (auto upload = SearchIndexer::installedLaunchHooks().uploadSearchFields) upload(paths);
    };
    return c;
}

void PeopleClusterer::uploadSearchFields(std::vector<std::string> paths) const {
    if (paths.empty() || !collaborators_.uploadSearchFields) return;
    platform::DispatchQueue::main().async(
        [upload = collaborators_.uploadSearchFields, paths = std::move(paths)] { upload(paths); });
}

PeopleClusterer::PeopleClusterer() : PeopleClusterer(Collaborators::standard()) {}

PeopleClusterer::PeopleClusterer(Collaborators collaborators)
    : collaborators_(std::move(collaborators)),
      queue_("com.brambleton.people-cluster", platform::QoS::background) {}

PeopleClusterer& PeopleClusterer::shared() {
    return platform::SharedInstance<PeopleClusterer>::get();
}

bool PeopleClusterer::isRunning() const {
    std::lock_guard guard(lock_);
    return running_;
}

void PeopleClusterer::scheduleRound(bool force) {
    {
        std::lock_guard guard(lock_);
        if (running_ || (!force && pending_ < 1)) return;
        running_ = true;
        pending_ = 0;
    }
    const double windowEnd = platform::Clock::shared().uptime() + roundWindow;
    queue_.async([this, weak = std::weak_ptr<int>(alive_), windowEnd] {
        if (weak.lock()) tryRound(windowEnd);
    });
}

void PeopleClusterer::noteNewFaces(int count) {
    bool schedule = false;
    {
        std::lock_guard guard(lock_);
        pending_ += count;
        schedule = pending_ >= earlyRoundBatch || !flushedOnce_;
        flushedOnce_ = true;
    }
    if (schedule) scheduleRound(false);
}

void PeopleClusterer::flushWhenIdle() {
    bool first = false;
    {
        std::lock_guard guard(lock_);
        first = !flushedOnce_;
        flushedOnce_ = true;
    }
    scheduleRound(first);
}

// Waits for the background slot as delays between blocks, never sleeping;
// a round that gets no slot within its window is dropped.
void PeopleClusterer::tryRound(double windowEnd) {
    auto again = [this, windowEnd](double delay) {
        queue_.asyncAfter(delay, [this, weak = std::weak_ptr<int>(alive_), windowEnd] {
            if (weak.lock()) tryRound(windowEnd);
        });
    };
    if (platform::Clock::shared().uptime() >= windowEnd) {
        std::lock_guard guard(lock_);
        running_ = false;
        return;
    }
    if (auto wait = collaborators_.backgroundDelay()) {
        if (collaborators_.noteWaiting) collaborators_.noteWaiting();
        return again(std::min(*wait, 2.0));
    }
    if (!collaborators_.tryAcquireSlot()) return again(0.5);
    const double started = platform::Clock::shared().uptime();
    const auto counts = performRound();
    {
        std::lock_guard guard(lock_);
        running_ = false;
    }
    if (counts.assigned > 0 || counts.newGroups > 0 || counts.recomposed > 0) {
        BufferedLogger::log(fmt::format(
            "👤 People: {} volti assegnati, {} gruppi nuovi, {} gruppi ricomposti ({:.0f} ms, {} da "
            "assegnare)",
            counts.assigned, counts.newGroups, counts.recomposed,
            (platform::Clock::shared().uptime() - started) * 1000, counts.unassigned));
        platform::DispatchQueue::main().async(
            [] { platform::NotificationCenter::defaultCenter().post(PeopleDidChange{}); });
    }
    collaborators_.releaseSlot();
}

PeopleRoundCounts PeopleClusterer::performRound() {
    auto& idx = index();
    PeopleRoundCounts counts;
    std::vector<SearchFaceRow> faces;
    idx.perform([&] { faces = idx.facesWithEmbeddings(); });
    if (faces.empty()) return counts;
    idx.perform([&] { idx.pruneEmptyPeople(); });
    counts.recomposed = recomposePeople();
    std::map<std::int64_t, std::set<std::int64_t>> rejections;
    idx.perform([&] {
        faces = idx.facesWithEmbeddings();
        rejections = idx.faceRejections();
    });
    std::map<std::int64_t, std::vector<float>> sums;
    std::map<std::int64_t, int> members;
    std::vector<const SearchFaceRow*> unowned;
    for (const auto& f : faces) {
        if (!f.personID) {
            unowned.push_back(&f);
            continue;
        }
        if (!f.embedding) continue;
        auto [sum, fresh] = sums.try_emplace(*f.personID, *f.embedding);
        if (!fresh) addInto(sum->second, *f.embedding);
        ++members[*f.personID];
    }
    if (unowned.empty()) return counts;
    std::map<std::int64_t, std::vector<std::int64_t>> noted;
    std::vector<const SearchFaceRow*> remaining;
    for (const auto* f : unowned) {
        if (!f->embedding) continue;
        const auto refused = rejections.find(f->id);
        float best = FLT_MAX, second = FLT_MAX;
        std::optional<std::int64_t> choice;
        for (const auto& [person, sum] : sums) {
            if (refused != rejections.end() && refused->second.contains(person)) continue;
            if (sum.size() != f->embedding->size()) continue;
            const float d = PeopleEngine::groupDistance(*f->embedding, 1, sum, members[person]);
            if (d < best) {
                second = best;
                best = d;
                choice = person;
            } else if (d < second) {
                second = d;
            }
        }
        if (choice && best < assignThreshold &&
            (second >= assignThreshold || second == FLT_MAX || best < ambiguityRatio * second)) {
            noted[*choice].push_back(f->id);
            addInto(sums[*choice], *f->embedding);
            ++members[*choice];
            ++counts.assigned;
        } else {
            remaining.push_back(f);
        }
    }
    std::set<std::int64_t> named;
    idx.perform([&] {
        for (const auto& p : idx.people(false))
            if (!p.name.empty()) named.insert(p.id);
    });
    std::vector<std::int64_t> namedFaces;
    for (const auto& [person, ids] : noted) {
        idx.perform([&] { idx.assignFaces(ids, person, false); });
        if (named.contains(person)) namedFaces.insert(namedFaces.end(), ids.begin(), ids.end());
    }
    if (!namedFaces.empty()) {
        std::vector<std::string> paths;
        idx.perform([&] { paths = idx.paths(namedFaces); });
        uploadSearchFields(std::move(paths));
    }
    std::vector<std::vector<float>> vectors;
    for (const auto* f : remaining) vectors.push_back(*f->embedding);
    const auto groups =
        PeopleEngine::agglomerate(vectors, std::vector<int>(vectors.size(), 1), newGroupThreshold);
    for (const auto& group : groups) {
        if (group.size() == 1) {
            ++counts.unassigned;
            continue;
        }
        std::vector<std::int64_t> ids;
        for (int i : group) ids.push_back(remaining[static_cast<std::size_t>(i)]->id);
        std::int64_t created = 0;
        idx.perform([&] { created = idx.createPerson("", ids); });
        if (created != 0) ++counts.newGroups;
    }
    if (counts.newGroups > 0) counts.recomposed += recomposePeople();
    return counts;
}

int PeopleClusterer::recomposePeople() {
    auto& idx = index();
    std::vector<SearchFaceRow> faces;
    std::map<std::int64_t, std::set<std::int64_t>> rejections;
    std::vector<SearchPerson> people;
    idx.perform([&] {
        faces = idx.facesWithEmbeddings();
        rejections = idx.faceRejections();
        people = idx.people(true);
    });
    std::map<std::int64_t, const SearchPerson*> byID;
    for (const auto& p : people) byID[p.id] = &p;
    std::map<std::int64_t, std::vector<float>> sums;
    std::map<std::int64_t, int> members;
    std::map<std::int64_t, std::set<std::int64_t>> rejectedBy;
    for (const auto& f : faces) {
        if (!f.personID || !byID.contains(*f.personID) || !f.embedding) continue;
        auto [sum, fresh] = sums.try_emplace(*f.personID, *f.embedding);
        if (!fresh && sum->second.size() == f.embedding->size()) addInto(sum->second, *f.embedding);
        ++members[*f.personID];
        if (auto r = rejections.find(f.id); r != rejections.end())
            rejectedBy[*f.personID].insert(r->second.begin(), r->second.end());
    }
    if (sums.size() < 2) return 0;
    std::vector<std::int64_t> ids;
    std::vector<std::vector<float>> vectors;
    std::vector<int> counts;
    for (const auto& [id, sum] : sums) {
        ids.push_back(id);
        vectors.push_back(sum);
        counts.push_back(members[id]);
    }
    const auto mayMerge = [&](const std::vector<int>& a, const std::vector<int>& b) {
        std::vector<std::int64_t> all;
        for (int i : a) all.push_back(ids[static_cast<std::size_t>(i)]);
        for (int i : b) all.push_back(ids[static_cast<std::size_t>(i)]);
        int named = 0, hidden = 0;
        for (auto id : all) {
            named += !byID[id]->name.empty();
            hidden += byID[id]->hidden;
        }
        if (named >= 2 || (hidden != 0 && hidden != static_cast<int>(all.size()))) return false;
        for (auto id : all)
            if (auto r = rejectedBy.find(id); r != rejectedBy.end())
                for (auto other : all)
                    if (r->second.contains(other)) return false;
        return true;
    };
    int merged = 0;
    std::vector<std::string> renamed;  // photos that now show the survivor's name
    for (const auto& group : PeopleEngine::agglomerate(vectors, counts, mergeThreshold, mayMerge)) {
        if (group.size() < 2) continue;
        auto survivor = std::find_if(group.begin(), group.end(), [&](int i) {
            return !byID[ids[static_cast<std::size_t>(i)]]->name.empty();
        });
        if (survivor == group.end())
            survivor = std::min_element(group.begin(), group.end(), [&](int a, int b) {
                const auto ia = ids[static_cast<std::size_t>(a)],
                           ib = ids[static_cast<std::size_t>(b)];
                return members[ia] != members[ib] ? members[ia] > members[ib] : ia < ib;
            });
        const auto into = ids[static_cast<std::size_t>(*survivor)];
        for (int i : group) {
            const auto from = ids[static_cast<std::size_t>(i)];
            if (from == into) continue;
            idx.perform([&] {
                if (!byID[into]->name.empty()) {
                    const auto paths = idx.paths(from);
                    renamed.insert(renamed.end(), paths.begin(), paths.end());
                }
            });
            idx.perform([&] { idx.mergePerson(from, into); });
            ++merged;
        }
    }
    if (!renamed.empty()) {
        if (collaborators_.invalidateVocabulary) collaborators_.invalidateVocabulary();
        uploadSearchFields(std::move(renamed));
    }
    return merged;
}

}  // namespace quillmarsh
