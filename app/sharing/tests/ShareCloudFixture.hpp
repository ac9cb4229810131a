// Test support: alice's private database on a fresh cloud store of the
// parameter's kind, seen through a fault injector, with the library zone and
// its proxies companion. PostgreSQL cases skip without a test server unless CI
// is "true".
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/sharing/BTFolderShareCore.hpp"
#include "library-kit/BTSchema.hpp"
#include "platform/cloud/testing/BackendFixture.hpp"
#include "platform/cloud/testing/FaultInjectingTransport.hpp"

namespace quillmarsh {

class ShareCloudFixture : public ::testing::TestWithParam<platform::cloud::testing::Backend> {
protected:
    // Leaves the container and injector ready, or ends early by skip or failure, in which case
    // GoogleTest does not run the test's body.
    void SetUp() override {
        namespace cloud = platform::cloud;
        auto made = cloud::testing::BackendFixture::make(GetParam());
        if (!made) {
            const char* ci = std::getenv("CI");
            // A set QM_TEST_PG promises a server, so failing to reach it is a failure and not a
            // skip. CI must be exactly "true": with "1" the case still skips.
            if (GetParam() == cloud::testing::Backend::postgresql && !std::getenv("QM_TEST_PG") &&
                !(ci && std::string(ci) == "true"))
                GTEST_SKIP() << made.error().description;
            FAIL() << made.error().description;
        }
        fixture = std::move(*made);
        // The wrapper runs while the container is being made, so injector is null before this
        // call; faults added to it afterwards act on the container's calls.
        container = fixture->container("alice", cloud::Environment::development, [this](auto inner) {
            injector = std::make_shared<cloud::testing::FaultInjectingTransport>(inner, &fixture->clock());
            return injector;
        });
        ASSERT_TRUE(BTFolderShareCore::createZone(library, db()));
        ASSERT_TRUE(BTFolderShareCore::createZone(libraryProxies, db()));
    }

    platform::cloud::Database& db() { return container->privateCloudDatabase(); }

    // Must stay above libraryProxies, whose initialiser reads it; members are initialised in the
    // order they are declared.
    const platform::cloud::RecordZoneID library =
        BTFolderShareCore::zoneID(librarykit::BTSchema::libraryZoneName);
    const platform::cloud::RecordZoneID libraryProxies = BTFolderShareCore::proxiesZoneID(library);
    // Declared before the container and injector so that it is destroyed after them: the injector
    // holds a pointer to its clock.
    std::unique_ptr<platform::cloud::testing::BackendFixture> fixture;
    std::shared_ptr<platform::cloud::Container> container;
    std::shared_ptr<platform::cloud::testing::FaultInjectingTransport> injector;
};

// Gives parameterised tests a readable ending in place of an index.
inline std::string shareCloudBackendName(
    const ::testing::TestParamInfo<platform::cloud::testing::Backend>& info) {
    return platform::cloud::testing::backendName(info.param);
}

}  // namespace quillmarsh
