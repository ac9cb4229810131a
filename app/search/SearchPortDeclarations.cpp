#include "app/search/SearchPortDeclarations.hpp"

#include "app/search/SearchIndexer.hpp"

namespace quillmarsh {

void declareSearchPorts(platform::PortRegistry& registry) {
    const auto hook = registry.members("SearchIndexer.launchHooks", &SearchIndexer::installedLaunchHooks);
    hook("rebuildCatalog", &SearchIndexer::LaunchHooks::rebuildCatalog);
    hook("uploadSearchFields", &SearchIndexer::LaunchHooks::uploadSearchFields);
    hook("renderDocumentPage", &SearchIndexer::LaunchHooks::renderDocumentPage);
}

}  // namespace quillmarsh
