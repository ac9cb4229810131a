#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "app/log/BufferedLogger.hpp"
#include "app/sharedfolders/SharedFolderParticipantService.hpp"

namespace {

using quillmarsh::SharedFolderParticipantService;
using platform::URL;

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

TEST(SharedFolderMirroredURL, AnswersForTheTreesWhereverTheDataFolderIsNow) {
    SharedFolderParticipantService service;
    ScopedVariable dataHome("XDG_DATA_HOME", "/tmp/qm-data-a");
    ScopedVariable home("HOME", "/tmp/qm-home");
    struct Case {
        std::string path;
        bool mirrored;
    };
    const std::string base = "/tmp/qm-data-a/Mossgardener/";
    const std::vector<Case> cases = {
        {base + "Shared", true},
        {base + "Shared/", true},
        {base + "Shared/Trip/IMG_0001.jpg", true},
        {base + "From My Devices", true},
        {base + "From My Devices/Phone/a.heic", true},
        {base + "Shared/../sync/a.jpg", false},
        {base + "sync/../Shared/a.jpg", true},
        {base + "./Shared//Trip/a.jpg", true},
        {base + "SharedX/a.jpg", false},
        {base + "Share", false},
        {base + "From My Devices2/a.jpg", false},
        {base + "sync/Shared/a.jpg", false},
        {"/tmp/qm-data-b/Mossgardener/Shared/a.jpg", false},
        {"/", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(service.isMirroredURL(URL::fileURL(c.path)), c.mirrored) << c.path;
    }
    // The trees follow the data folder when its variable changes.
    dataHome.set("/tmp/qm-data-b");
    EXPECT_TRUE(service.isMirroredURL(URL::fileURL("/tmp/qm-data-b/Mossgardener/Shared/a.jpg")));
    EXPECT_FALSE(service.isMirroredURL(URL::fileURL(base + "Shared/a.jpg")));
    // Without it, below the home folder's ".local/share".
    dataHome.set(nullptr);
    const std::string local = quillmarsh::SharedFolderParticipantService::sharedFolderURL().path();
    EXPECT_TRUE(service.isMirroredURL(URL::fileURL(local + "/a.jpg"))) << local;
    EXPECT_FALSE(service.isMirroredURL(URL::fileURL("/tmp/qm-data-b/Mossgardener/Shared/a.jpg")));
    dataHome.set("relative/ignored");
    EXPECT_TRUE(service.isMirroredURL(URL::fileURL(local + "/a.jpg")));
}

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
