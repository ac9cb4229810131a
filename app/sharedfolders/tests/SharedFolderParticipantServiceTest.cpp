#include <gtest/gtest.h>

#include <set>

#include "app/log/BufferedLogger.hpp"
#include "app/sharedfolders/SharedFolderParticipantService.hpp"

namespace {

using quillmarsh::SharedFolderParticipantService;

TEST(SharedFolderInvitation, RegistersEveryZoneAndNotesOnlyANamedOwner) {
    SharedFolderParticipantService service;
    ::testing::internal::CaptureStdout();
    service.acceptedInvitation("folder-Trip", std::string("Ann"));
    service.acceptedInvitation("folder-Empty", std::string());
    service.acceptedInvitation("folder-None", std::nullopt);
    quillmarsh::BufferedLogger::shared().flushSynchronously();
    const std::string out = ::testing::internal::GetCapturedStdout();

    EXPECT_NE(out.find("🤝 Condivise: folder-Trip e' condivisa da Ann\n"), std::string::npos);
    EXPECT_EQ(out.find("folder-Empty"), std::string::npos);
    EXPECT_EQ(out.find("folder-None"), std::string::npos);
    EXPECT_EQ(service.registeredZones(),
              (std::set<std::string>{"folder-Trip", "folder-Empty", "folder-None"}));
    EXPECT_EQ(service.ownerName("folder-Trip"), "Ann");
    EXPECT_FALSE(service.ownerName("folder-Empty"));
}

}  // namespace
