// Test support: plug-in bundles made in scratch folders from the test
// plug-in binary, and the record of the actions one bundle's copy received.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "ofx-host/MGOFXHost.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace ofxhost::testing {

// A host's options for tests: binaries are checked by the built helper, the
// memo lives in `folder`, and the machine's own memory pressure is not read.
inline OFXHostOptions testHostOptions(const std::filesystem::path& folder) {
    OFXHostOptions options;
    options.describe.helper = OFXFindDescribeHelper();
    options.describe.store = folder / "cache" / "described.json";
    options.pressure.file.clear();
    return options;
}

// Copies `binary` into root/<stem>.ofx.bundle/Contents/Linux-x86-64/<stem>.ofx.
inline std::filesystem::path makeBundle(const std::filesystem::path& root, const std::string& stem,
                                        const std::filesystem::path& binary = QM_TEST_OFX_PLUGIN) {
    const auto folder = root / (stem + ".ofx.bundle") / "Contents" / "Linux-x86-64";
    std::filesystem::create_directories(folder);
    const auto target = folder / (stem + ".ofx");
    std::filesystem::copy_file(binary, target, std::filesystem::copy_options::overwrite_existing);
    return target;
}

// The actions the copy at `binary` received, one "<identifier> <action>[ <detail>]" each.
class PluginLog {
public:
    explicit PluginLog(const std::filesystem::path& binary)
        : handle_(::dlopen(binary.c_str(), RTLD_NOW | RTLD_NOLOAD)) {}
    ~PluginLog() {
        if (handle_) ::dlclose(handle_);
    }
    bool loaded() const { return handle_ != nullptr; }

    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        if (!handle_) return out;
        auto log = reinterpret_cast<const char* (*)()>(::dlsym(handle_, "testofx_log"));
        std::istringstream text(log());
        for (std::string line; std::getline(text, line);) out.push_back(line);
        return out;
    }
    // The lines from the first that starts with "<identifier> " on, without it.
    std::vector<std::string> actionsOf(const std::string& identifier) const {
        std::vector<std::string> out;
        for (const std::string& line : lines())
            if (line.starts_with(identifier + " "))
                out.push_back(line.substr(identifier.size() + 1));
        return out;
    }
    void clear() const { call("testofx_clear"); }
    void call(const char* name) const {
        if (handle_) reinterpret_cast<void (*)()>(::dlsym(handle_, name))();
    }

private:
    void* handle_;
};

}  // namespace ofxhost::testing
