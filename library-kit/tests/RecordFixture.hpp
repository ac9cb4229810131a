// Small files for asset handles, and the zone the record tests write into.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/cloud/values/Record.hpp"

namespace librarykit::testing {

inline const platform::cloud::RecordZoneID kZone{"BrambletonLibrary", "__defaultOwner__"};

// A folder of files that exist, removed with the fixture.
class AssetFiles {
public:
    AssetFiles()
        : dir_(std::filesystem::path(::testing::TempDir()) /
               ("qm-test-assets-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(dir_);
    }
    ~AssetFiles() { std::filesystem::remove_all(dir_); }

    platform::cloud::Asset make(const std::string& name) const {
        std::ofstream(dir_ / name) << name;
        return platform::cloud::Asset(dir_ / name);
    }
    // A handle whose file is gone.
    platform::cloud::Asset gone(const std::string& name) const {
        return platform::cloud::Asset(dir_ / ("gone-" + name));
    }

private:
    std::filesystem::path dir_;
};

}  // namespace librarykit::testing
