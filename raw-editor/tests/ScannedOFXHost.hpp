// Test support: the program's OpenFX host over the test plug-ins ("test.gain",
// "test.noop" ...; each labelled by its identifier's last part), scanned and
// installed as the shared host while this lives.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ofx-host/MGOFXHost.hpp"
#include "ofx-host/tests/OFXTestBundles.hpp"
#include "platform/SharedInstance.hpp"

namespace cameraraw::testing {

struct ScannedOFXHost {
    explicit ScannedOFXHost(const std::filesystem::path& folder) {
        const auto plugins = folder / "OFX";
        ofxhost::testing::makeBundle(plugins, "suite");
        host = std::make_shared<ofxhost::MGOFXHost>(ofxhost::testing::testHostOptions(folder));
        host->setPluginSearchRoots(std::vector<std::string>{plugins.string()});
        host->scanAndDescribe();
        platform::SharedInstance<ofxhost::MGOFXHost>::replace(host);
    }
    ~ScannedOFXHost() { platform::SharedInstance<ofxhost::MGOFXHost>::replace(nullptr); }
    ScannedOFXHost(const ScannedOFXHost&) = delete;
    ScannedOFXHost& operator=(const ScannedOFXHost&) = delete;

    std::shared_ptr<ofxhost::MGOFXHost> host;
};

}  // namespace cameraraw::testing
