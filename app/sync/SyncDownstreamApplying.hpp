// The one way fetched cloud changes leave the library's sync engines: whole
// records (fetched, or a save conflict's server record) and the IDs of
// records deleted on the server, each with the engine's database scope.
// Called on the delivering task, possibly for both engines at once; an
// implementer queues lengthy work itself and reports nothing back.
#pragma once

#include <vector>

#include "platform/cloud/values/Identifiers.hpp"
#include "platform/cloud/values/Record.hpp"

namespace quillmarsh {

class SyncDownstreamApplying {
public:
    virtual ~SyncDownstreamApplying() = default;
    virtual void applyModifications(const std::vector<platform::cloud::Record>& records,
                                    platform::cloud::DatabaseScope scope) = 0;
    virtual void applyDeletions(const std::vector<platform::cloud::RecordID>& recordIDs,
                                platform::cloud::DatabaseScope scope) = 0;
};

}  // namespace quillmarsh
