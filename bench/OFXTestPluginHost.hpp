// For the OpenFX benchmarks: a host whose only search root is a scratch
// folder holding the test plug-in as "gain.ofx", scanned once.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ofx-host/MGOFXHost.hpp"

struct OFXTestPluginHost {
    std::filesystem::path root;
    std::unique_ptr<ofxhost::MGOFXHost> host;

    OFXTestPluginHost() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qm-ofx-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        const auto folder = root / "gain.ofx.bundle" / "Contents" / "Linux-x86-64";
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(QM_TEST_OFX_PLUGIN, folder / "gain.ofx");
        host = std::make_unique<ofxhost::MGOFXHost>();
        host->setPluginSearchRoots(std::vector<std::string>{root.string()});
        host->scanAndDescribe();
    }
    ~OFXTestPluginHost() {
        host.reset();
        std::error_code error;
        std::filesystem::remove_all(root, error);
    }
};
