// The structure lane's log line: what the passes announced, gathered per
// folder in the order first counted, written when the lane empties or 10 s
// after the last line. Lives on the sync core's queue, which guards it.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Date.hpp"
#include "platform/UUID.hpp"

namespace quillmarsh {

class StructureLaneLog {
public:
    // `folders`: photos announced per folder in this pass; `waiting`: photos
    // still in the lane; `folderPath`: a folder's path (none: left out).
    void note(const std::map<platform::UUID, int>& folders, int sent, std::size_t waiting,
              const std::function<std::optional<std::string>(const platform::UUID&)>& folderPath);

private:
    int sent_ = 0;
    std::vector<std::pair<platform::UUID, int>> folders_;
    std::optional<platform::Date> lastLine_;
};

}  // namespace quillmarsh
