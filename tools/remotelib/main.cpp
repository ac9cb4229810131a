/*
 * Hands the command line to remotelib::run, which calls the lambda only after its first argument
 * checks, so a mistyped verb is reported without opening a container.
 */
#include <iostream>

#include "library-kit/remote/BTLibraryBrowser.hpp"
#include "platform/Paths.hpp"
#include "tools/remotelib/RemoteLib.hpp"

int main(int argc, char** argv) {
    const auto open = [] {
        return platform::cloud::Container::fromSettings(
            std::string(librarykit::BTLibraryBrowser::containerIdentifier));
    };
    return remotelib::run(std::vector<std::string>(argv + 1, argv + argc), open,
                          (platform::Paths::caches() / "RemoteLibrary").string(), std::cout,
                          std::cerr);
}
