#include "app/grid/GridPortDeclarations.hpp"

#include "app/grid/GridFolderPreviews.hpp"

namespace quillmarsh {

void declareGridPorts(platform::PortRegistry& registry) {
    const auto source = registry.members("GridFolderPreviewSource", &GridFolderPreviewSource::installed);
    source("cached", &GridFolderPreviewSource::cached);
    source("request", &GridFolderPreviewSource::request);
    source("isMarkedEmpty", &GridFolderPreviewSource::isMarkedEmpty);
}

}  // namespace quillmarsh
