// The developer's commands over the remote library browser: refresh, list the
// libraries or a folder's photos, fetch a preview, and ask for, wait for or
// withdraw an original. One call per command line on the calling thread (never
// the main queue of a program); the container comes from the caller.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/cloud/Container.hpp"

namespace remotelib {

using OpenContainer =
    std::function<platform::cloud::Result<std::shared_ptr<platform::cloud::Container>>()>;

// Runs one command line (without the program name); returns the exit status
// and writes answers to `out`, errors to `err`. `defaultCache` serves when no
// --cache is given.
int run(const std::vector<std::string>& args, const OpenContainer& openContainer,
        const std::string& defaultCache, std::ostream& out, std::ostream& err);

}  // namespace remotelib
