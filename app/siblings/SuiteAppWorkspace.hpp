// What the sibling applications need of the desktop: the running
// applications, the installed copies of an identifier, the handler of a
// link's scheme and opening a link with one copy. The shared instance reads
// desktop entries (platform::Applications); tests install fakes. Any thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Date.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

struct RunningApplication {
    std::optional<std::string> bundleID;
    std::optional<platform::URL> bundleURL;  // its desktop entry
    bool terminated = false;
    bool active = false;  // frontmost
    std::optional<platform::Date> launchDate;

    bool operator==(const RunningApplication&) const = default;
};

struct SuiteAppOpenConfiguration {
    bool activates = true;
    bool allowsRunningApplicationSubstitution = false;
    bool createsNewApplicationInstance = false;

    bool operator==(const SuiteAppOpenConfiguration&) const = default;
};

class SuiteAppWorkspace {
public:
    // Error text, or the running application that received the link (when
    // the desktop says).
    using Completion = std::function<void(const std::optional<std::string>& error,
                                          const std::optional<RunningApplication>& receiver)>;

    virtual ~SuiteAppWorkspace() = default;

    virtual std::vector<RunningApplication> runningApplications() = 0;
    virtual std::vector<platform::URL> urlsForApplications(std::string_view bundleID) = 0;
    virtual std::optional<platform::URL> urlForApplicationToOpen(const platform::URL& link) = 0;
    virtual void open(const platform::URL& link, const platform::URL& application,
                      const SuiteAppOpenConfiguration& configuration, Completion completion) = 0;

    // SharedInstance<SuiteAppWorkspace>: the desktop entries of this computer.
    static SuiteAppWorkspace& shared();
    static std::shared_ptr<SuiteAppWorkspace> makeSharedInstance();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;
};

// Desktop entries: no registry of running applications here, so that list is
// always empty; links are started through the entry's Exec line.
class DesktopSuiteAppWorkspace final : public SuiteAppWorkspace {
public:
    std::vector<RunningApplication> runningApplications() override { return {}; }
    std::vector<platform::URL> urlsForApplications(std::string_view bundleID) override;
    std::optional<platform::URL> urlForApplicationToOpen(const platform::URL& link) override;
    void open(const platform::URL& link, const platform::URL& application,
              const SuiteAppOpenConfiguration& configuration, Completion completion) override;
};

}  // namespace quillmarsh
