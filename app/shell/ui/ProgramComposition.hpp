// The program's composition: every service built and its hooks, ports and
// feeds installed in one place, in the launch's fixed order, with the main
// window made between the hooks it needs and the services. The program runs
// it, and the composition test runs the same code headless. Main thread,
// once per process, after the QApplication exists.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/AppDelegate.hpp"
#include "platform/PortRegistry.hpp"

class QApplication;

namespace quillmarsh {

class MainWindow;

class ProgramComposition {
public:
    // The texts' tables, the main queue on the Qt loop, the hooks the window
    // needs, the window with its menu bar, then the services
    // (AppDelegate::launchServices).
    explicit ProgramComposition(QApplication& app);
    ~ProgramComposition();
    ProgramComposition(const ProgramComposition&) = delete;
    ProgramComposition& operator=(const ProgramComposition&) = delete;

    MainWindow& window() const { return *window_; }
    AppDelegate& delegate() { return delegate_; }

    // Every port the program declares: each folder's, through its own
    // declaration function, and those of the main window.
    void declarePorts(platform::PortRegistry& registry) const;

private:
    static void installHooksBeforeWindow();
    void makeWindow();
    void launchServices(QApplication& app);

    std::unique_ptr<MainWindow> window_;
    AppDelegate delegate_;
};

// A port the launch leaves empty on purpose, and why.
struct EmptyPort {
    std::string_view name;
    std::string_view reason;
};
std::span<const EmptyPort> deliberatelyEmptyPorts();

// What a check of the ports after the composition finds: ports neither
// installed nor listed as empty, listed ones that are installed after all,
// and listed names nothing declares.
struct PortAudit {
    std::vector<std::string> unaccounted;
    std::vector<std::string> listedButInstalled;
    std::vector<std::string> listedButUndeclared;
    std::vector<std::string> declaredTwice;
};
PortAudit auditPorts(const platform::PortRegistry& registry, std::span<const EmptyPort> empty);

}  // namespace quillmarsh
