// What the library engine's downstream applier hands on after each fetch:
// the fetched records and the deleted record IDs, of every record type. The
// engine calls these on its own thread; implementations guard their state.
#pragma once

#include <vector>

#include "platform/cloud/values/Record.hpp"

namespace quillmarsh {

class LibraryRecordFeed {
public:
    virtual ~LibraryRecordFeed() = default;
    virtual void applyFetched(const std::vector<platform::cloud::Record>& records) = 0;
    virtual void applyDeleted(const std::vector<platform::cloud::RecordID>& recordIDs) = 0;
};

}  // namespace quillmarsh
