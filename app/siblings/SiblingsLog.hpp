// Where this folder's diagnostic lines go: the session log, or a sink a test
// installs. Any thread.
#pragma once

#include <functional>
#include <string>

namespace quillmarsh {

class SiblingsLog {
public:
    using Sink = std::function<void(const std::string&)>;
    SiblingsLog() = delete;

    static void write(std::string line);
    // None: the session log again.
    static void setSinkForTesting(Sink sink);
};

}  // namespace quillmarsh
