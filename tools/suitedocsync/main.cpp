#include <cstdlib>
#include <iostream>

#include "platform/Paths.hpp"
#include "suite-sync-documents/SuiteDocsSchema.hpp"
#include "tools/suitedocsync/SuiteDocSync.hpp"

int main(int argc, char** argv) {
    const auto open = [] {
        return platform::cloud::Container::fromSettings(
            std::string(suitesyncdocuments::SuiteDocsSchema::containerIdentifier));
    };
    const int status = suitedocsync::run(std::vector<std::string>(argv + 1, argv + argc), open,
                                         platform::Paths::applicationSupport() / "SuiteDocSync",
                                         std::cout, std::cerr);
    // The sync's engines may still hold timers on pool threads: end without
    // running static destructors beside them.
    std::cout.flush();
    std::cerr.flush();
    std::quick_exit(status);
}
