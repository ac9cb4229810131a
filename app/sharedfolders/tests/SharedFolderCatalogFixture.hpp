// Test support for the participant service: a private data folder per test
// with the mirrored trees below it, catalogue entries and photos to fill it
// with, the log as the service wrote it, and ports that keep the service
// away from the program's cache, store and history.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/log/BufferedLogger.hpp"
#include "app/log/tests/LogCapture.hpp"
#include "app/sharedfolders/SharedFolderParticipantService.hpp"
#include "app/xmp/XMPWriteGuard.hpp"

namespace quillmarsh::sharedfolderstesting {

namespace fs = std::filesystem;

// Sets an environment variable for one scope (unset when `value` is null).
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        set(value);
    }
    ~ScopedVariable() { set(old_ ? old_->c_str() : nullptr); }
    void set(const char* value) {
        if (value)
            ::setenv(name_, value, 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// A private data folder per test, the service's trees below it; `Base` is
// the test's kind (parameterised tests give theirs).
template <class Base = ::testing::Test>
class SharedFolderCatalogFixtureOf : public Base {
protected:
    void SetUp() override {
        // A parameterised test's name ends in "/" and its parameter: one folder.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::ranges::replace(name, '/', '-');
        base =
            fs::temp_directory_path() / ("qm-shared19-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(base);
        fs::create_directories(base);
        dataHome.emplace("XDG_DATA_HOME", base.c_str());
        data = base / "Mossgardener";
        shared = data / "Shared";
        quillmarsh::XMPWriteGuard::resetForTesting();
    }
    void TearDown() override {
        quillmarsh::XMPWriteGuard::resetForTesting();
        dataHome.reset();
        fs::remove_all(base);
    }

    static SharedFolderEntry entry(const std::string& id, const std::string& directory,
                                   bool device = false) {
        SharedFolderEntry e;
        e.folderID = *platform::UUID::parse(id);
        e.zoneName = device ? "library" : "shared-" + id;
        e.ownerName = "_owner";
        e.directoryName = directory;
        e.displayName = directory;
        e.displayPath = directory;
        e.rootName = directory;
        e.canEdit = device;
        e.permissionKnown = device;
        if (device) e.deviceID = "DEV";
        return e;
    }
    static SharedFolderAssetEntry photo(const std::string& fileName, const std::string& localName,
                                        bool downloaded, std::optional<std::string> source = {}) {
        SharedFolderAssetEntry a;
        a.fileName = fileName;
        a.localName = localName;
        a.proxyDownloaded = downloaded;
        a.localSource = std::move(source);
        return a;
    }
    void writeCatalog(const SharedFolderCatalogFile& file) {
        fs::create_directories(shared);
        std::ofstream(shared / "index.json") << file.encoded();
    }
    void load(SharedFolderParticipantService& service) {
        service.work().sync([&] { service.loadCatalog(); });
    }
    // Starts taking the log; lines logged before (by earlier tests too) are
    // written out first, so logged() holds only what followed.
    void capture() { logCapture.start(); }
    std::string logged() { return logCapture.text(); }
    quillmarsh::testing::LogCapture logCapture;
    platform::URL at(const std::string& relative) const { return platform::URL::fileURL((data / relative).string()); }

    fs::path base, data, shared;
    std::optional<ScopedVariable> dataHome;
};

using SharedFolderCatalogFixture = SharedFolderCatalogFixtureOf<>;

// Ports that keep the service's intake and edits away from the program's
// cache, store and history, as the device "BOBS-DEVICE".
inline void useQuietPorts(SharedFolderParticipantService& service) {
    SharedFolderIntake::Ports intake;
    intake.deviceUUID = [] { return std::optional<std::string>("BOBS-DEVICE"); };
    intake.ownFolderIDs = [] { return std::optional<std::set<platform::UUID>>(std::set<platform::UUID>{}); };
    intake.invalidateCache = [](const platform::URL&) {};
    intake.adoptPreviewIntoCache = [](const platform::URL&) {};
    intake.mergeHistory = [](const auto&, const platform::UUID&) { return false; };
    intake.scheduleHistoryThumbnails = [](const platform::URL&) {};
    intake.discoverSharedZones = [] {};
    intake.installMosaic = [](const platform::UUID&, const platform::cloud::Asset&) {};
    service.setIntakePorts(std::move(intake));
    SharedFolderParticipantService::EditPorts edits;
    edits.deviceUUID = [] { return std::optional<std::string>("BOBS-DEVICE"); };
    edits.historyVersions = [](const platform::UUID&) { return std::vector<librarykit::BTHistoryVersion>{}; };
    service.setEditPorts(std::move(edits));
}

}  // namespace quillmarsh::sharedfolderstesting
