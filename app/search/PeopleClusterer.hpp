// Groups the faces of the search index into people, in rounds on its own
// background queue: a face nobody owns joins the person it clearly resembles
// or, with similar unowned faces, a new unnamed person; people that are one
// person are merged, never against the user's decisions (a rejection, two
// names, hidden with visible). One shared instance; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/DispatchQueue.hpp"
#include "platform/SharedInstance.hpp"

namespace quillmarsh {

class SearchIndex;

struct PeopleRoundCounts {
    int assigned = 0;
    int newGroups = 0;
    int recomposed = 0;
    int unassigned = 0;

    bool operator==(const PeopleRoundCounts&) const = default;
};

class PeopleClusterer {
public:
    // Distances are 1 - cosine of the face engine's unit vectors. Its face
    // models call two faces one person within a Euclidean distance of 0.6
    // between their own vectors, which are about 1.45 long; between unit
    // vectors that is 0.6 / 1.45, and |a - b|^2 = 2 (1 - cos) makes it
    // (0.6 / 1.45)^2 / 2 ~ 0.086. People merge a ninth farther apart than a
    // face joins a person.
    static constexpr float descriptorLength = 1.45f;
    static constexpr float samePersonDistance =
        (0.6f / descriptorLength) * (0.6f / descriptorLength) / 2;
    static constexpr float assignThreshold = samePersonDistance;
    static constexpr float ambiguityRatio = 0.8f;
    static constexpr float newGroupThreshold = samePersonDistance;
    static constexpr float mergeThreshold = samePersonDistance * 10 / 9;
    static constexpr int earlyRoundBatch = 40;
    static constexpr double roundWindow = 300;

    struct Collaborators {
        std::function<SearchIndex&()> index;
        std::function<std::optional<double>()> backgroundDelay;
        std::function<bool()> tryAcquireSlot;
        std::function<void()> releaseSlot;
        // The lane waits for the governor, so it gets the next turn.
        std::function<void()> noteWaiting;
        // The query grammar's people list is read again.
        std::function<void()> invalidateVocabulary;
        // Photos whose people's names changed go to library sync again; main queue.
        std::function<void(const std::vector<std::string>& paths)> uploadSearchFields;
        static Collaborators standard();
    };

    PeopleClusterer();
    explicit PeopleClusterer(Collaborators collaborators);
    static PeopleClusterer& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;

    void scheduleRound(bool force);
    void noteNewFaces(int count);
    void flushWhenIdle();
    bool isRunning() const;

    // One round, on the calling thread (not the index's queue).
    PeopleRoundCounts performRound();
    // The number of people merged away.
    int recomposePeople();

    const platform::DispatchQueue& queue() const { return queue_; }

private:
    void tryRound(double windowEnd);
    SearchIndex& index() const { return collaborators_.index(); }
    void uploadSearchFields(std::vector<std::string> paths) const;

    Collaborators collaborators_;
    mutable std::mutex lock_;
    int pending_ = 0;           // lock_
    bool running_ = false;      // lock_
    bool flushedOnce_ = false;  // lock_
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    platform::DispatchQueue queue_;
};

}  // namespace quillmarsh
