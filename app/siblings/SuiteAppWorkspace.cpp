/*
 * Answers the sibling applications' questions from the installed desktop entries and starts links
 * through them, as the implementation behind the shared workspace.
 */
#include "app/siblings/SuiteAppWorkspace.hpp"

#include "platform/Applications.hpp"

namespace quillmarsh {

SuiteAppWorkspace& SuiteAppWorkspace::shared() {
    return platform::SharedInstance<SuiteAppWorkspace>::get();
}

std::shared_ptr<SuiteAppWorkspace> SuiteAppWorkspace::makeSharedInstance() {
    return std::make_shared<DesktopSuiteAppWorkspace>();
}

std::vector<platform::URL> DesktopSuiteAppWorkspace::urlsForApplications(
    std::string_view bundleID) {
    return platform::Applications::urlsForApplication(bundleID);
}

std::optional<platform::URL> DesktopSuiteAppWorkspace::urlForApplicationToOpen(
    const platform::URL& link) {
    return platform::Applications::urlForScheme(link.scheme());
}

// The completion, which may be empty, is called before open() returns. After a successful start
// both arguments are empty, so a caller must judge failure by the error and not by a missing
// receiver.
void DesktopSuiteAppWorkspace::open(const platform::URL& link, const platform::URL& application,
                                    const SuiteAppOpenConfiguration&, Completion completion) {
    // A start through the entry's Exec line: nothing reports the receiver.
    auto opened = platform::Applications::open({link}, application);
    if (!completion) return;
    if (!opened) return completion(opened.error().description(), std::nullopt);
    completion(std::nullopt, std::nullopt);
}

}  // namespace quillmarsh
