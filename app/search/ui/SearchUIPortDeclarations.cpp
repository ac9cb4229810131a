#include "app/search/ui/SearchUIPortDeclarations.hpp"

#include "app/search/ui/SearchIndexInspectorView.hpp"

namespace quillmarsh {

void declareSearchUIPorts(platform::PortRegistry& registry) {
    registry.declare("SearchIndexInspectorView.presenter", &SearchIndexInspectorView::hasPresenter);
}

}  // namespace quillmarsh
