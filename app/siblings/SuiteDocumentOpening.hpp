// Opens a suite document in its own sibling application: builds the link,
// lets the lookup choose the copy and hands the link to exactly that copy.
// Main thread; the completion report may log from any thread.
#pragma once

#include "app/folders/BrowserSuiteDocuments.hpp"
#include "app/siblings/SuiteAppWorkspace.hpp"

namespace quillmarsh {

class SuiteDocumentOpening {
public:
    SuiteDocumentOpening() = delete;
    // True when an open request went to the desktop; false (with a log line
    // when the application is missing or too old) when nothing was opened.
    static bool open(const SuiteCatalogEntry& entry, SuiteAppWorkspace& workspace);
};

}  // namespace quillmarsh
