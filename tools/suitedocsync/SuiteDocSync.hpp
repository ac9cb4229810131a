// The developer's commands over one application's document sync: enrol its
// documents folder or some of its files, sync, list the documents and delete
// one. One call per command line on the calling thread (never a program's
// main queue); the container comes from the caller, and the store defaults to
// a folder of the caller's per application key.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/cloud/Container.hpp"

namespace suitedocsync {

using OpenContainer =
    std::function<platform::cloud::Result<std::shared_ptr<platform::cloud::Container>>()>;

// Runs one command line (without the program name); returns the exit status
// (0 done, 1 failed, 2 a bad command line) and writes answers to `out`,
// errors to `err`. Without --store the store is
// `defaultStoreFolder`/KEY/"documents.sqlite".
int run(const std::vector<std::string>& args, const OpenContainer& openContainer,
        const std::filesystem::path& defaultStoreFolder, std::ostream& out, std::ostream& err);

}  // namespace suitedocsync
