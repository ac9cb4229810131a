// Test support: alice's private database on a fresh SQLite cloud store, seen
// through a fault injector, with the library zone and its proxies companion.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "app/sharing/BTFolderShareCore.hpp"
#include "library-kit/BTSchema.hpp"
#include "platform/cloud/testing/BackendFixture.hpp"
#include "platform/cloud/testing/FaultInjectingTransport.hpp"

namespace quillmarsh {

class ShareCloudFixture : public ::testing::Test {
protected:
    void SetUp() override {
        namespace cloud = platform::cloud;
        auto made = cloud::testing::BackendFixture::make(cloud::testing::Backend::sqlite);
        ASSERT_TRUE(made);
        fixture = std::move(*made);
        container = fixture->container("alice", cloud::Environment::development, [this](auto inner) {
            injector = std::make_shared<cloud::testing::FaultInjectingTransport>(inner, &fixture->clock());
            return injector;
        });
        ASSERT_TRUE(BTFolderShareCore::createZone(library, db()));
        ASSERT_TRUE(BTFolderShareCore::createZone(libraryProxies, db()));
    }

    platform::cloud::Database& db() { return container->privateCloudDatabase(); }

    const platform::cloud::RecordZoneID library =
        BTFolderShareCore::zoneID(librarykit::BTSchema::libraryZoneName);
    const platform::cloud::RecordZoneID libraryProxies = BTFolderShareCore::proxiesZoneID(library);
    std::unique_ptr<platform::cloud::testing::BackendFixture> fixture;
    std::shared_ptr<platform::cloud::Container> container;
    std::shared_ptr<platform::cloud::testing::FaultInjectingTransport> injector;
};

}  // namespace quillmarsh
