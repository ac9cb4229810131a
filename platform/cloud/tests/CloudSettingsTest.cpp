#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/cloud/CloudSettings.hpp"
#include "platform/cloud/Container.hpp"
#include "platform/cloud/server/Admin.hpp"
#include "platform/cloud/server/SqliteStore.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace platform::cloud {
namespace {

std::filesystem::path writeSettings(const std::filesystem::path& path, const std::string& text,
                                    mode_t mode) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
    return path;
}

TEST(CloudSettings, RefusesWhatItCannotTrust) {
    auto folder = platform::testing::makeScratchFolder("settings");
    const std::string sqlite =
        R"({"version":1,"backend":"sqlite","sqlite":{"container":"/c","user":"_u"}})";
    struct Case {
        std::string text;
        mode_t mode;
        std::string error;  // empty: loads
    };
    const Case cases[] = {
        {sqlite, 0600, ""},
        {sqlite, 0644, "cloud.json: permissions too open — cloud sync off"},
        {sqlite, 0660, "cloud.json: permissions too open — cloud sync off"},
        {R"({"version":2})", 0600,
         "cloud.json: not a settings file of this version — cloud sync off"},
        {"{", 0600, "cloud.json: not a settings file of this version — cloud sync off"},
        {R"({"version":1,"backend":"sqlite","sqlite":{"container":"/c"}})", 0600,
         "cloud.json: the sqlite entry needs container and user"},
        {R"({"version":1,"backend":"mysql"})", 0600,
         "cloud.json: unknown backend — cloud sync off"},
        {R"({"version":1,"backend":"postgresql","postgresql":{"host":"db.example.org","dbname":"ck","user":"ck_u_1","sslmode":"require"}})",
         0600, "cloud.json: a server on another host needs sslmode verify-full"},
        {R"({"version":1,"backend":"postgresql","postgresql":{"host":"db.example.org","dbname":"ck","user":"ck_u_1","sslmode":"verify-full"}})",
         0600, ""},
        {R"({"version":1,"backend":"sqlite","sqlite":{"container":"/c","user":"_u"},"shareBaseURL":"https://photos.example.org/"})",
         0600, ""},
        {R"({"version":1,"backend":"sqlite","sqlite":{"container":"/c","user":"_u"},"shareBaseURL":"http://127.0.0.1:8765"})",
         0600, ""},
        {R"({"version":1,"backend":"sqlite","sqlite":{"container":"/c","user":"_u"},"shareBaseURL":"http://photos.example.org"})",
         0600, "cloud.json: shareBaseURL must be a quillmarsh-cloud: or https: address"},
        {R"({"version":1,"backend":"sqlite","sqlite":{"container":"/c","user":"_u"},"shareBaseURL":"javascript:alert"})",
         0600, "cloud.json: shareBaseURL must be a quillmarsh-cloud: or https: address"},
        {R"({"version":1,"backend":"sqlite","sqlite":{"container":"/c","user":"_u"},"shareBaseURL":"https://a.org/x?next=1"})",
         0600, "cloud.json: shareBaseURL must be a quillmarsh-cloud: or https: address"},
        // A user part names no host: the host is what follows it.
        {R"({"version":1,"backend":"sqlite","sqlite":{"container":"/c","user":"_u"},"shareBaseURL":"http://127.0.0.1:8765@evil.example/"})",
         0600, "cloud.json: shareBaseURL must be a quillmarsh-cloud: or https: address"},
        {R"({"version":1,"backend":"sqlite","sqlite":{"container":"/c","user":"_u"},"shareBaseURL":"http://localhost@evil.example"})",
         0600, "cloud.json: shareBaseURL must be a quillmarsh-cloud: or https: address"},
        {R"({"version":1,"backend":"sqlite","sqlite":{"container":"/c","user":"_u"},"shareBaseURL":"https://photos.example.org@evil.example/"})",
         0600, "cloud.json: shareBaseURL must be a quillmarsh-cloud: or https: address"},
        {R"({"version":1,"backend":"sqlite","sqlite":{"container":"/c","user":"_u"},"shareBaseURL":"http://[::1]:8765"})",
         0600, ""},
        {R"({"version":1,"backend":"sqlite","sqlite":{"container":"/c","user":"_u"},"shareBaseURL":"http://127.0.0.1:x/"})",
         0600, "cloud.json: shareBaseURL must be a quillmarsh-cloud: or https: address"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto path = writeSettings(folder / ("c" + std::to_string(i)) / "cloud.json", cases[i].text,
                                  cases[i].mode);
        auto settings = CloudSettings::load(path);
        if (cases[i].error.empty()) {
            EXPECT_TRUE(settings) << i << " " << settings.error().description;
        } else {
            ASSERT_FALSE(settings) << i;
            EXPECT_EQ(settings.error().code, CloudErrorCode::notAuthenticated) << i;
            EXPECT_EQ(settings.error().description, cases[i].error) << i;
        }
    }
    EXPECT_FALSE(CloudSettings::load(folder / "missing.json"));
}

// The gallery address counts for web links alone: one the settings refuse
// leaves the account and its sync as they are, gives no web links, and keeps
// why for where links are made; an empty one is as good as none.
TEST(CloudSettings, AGalleryAddressRefusedLeavesSyncOnAndMakesNoLinks) {
    auto folder = platform::testing::makeScratchFolder("settings");
    const std::string refusal =
        "cloud.json: webGalleryBaseURL must be an https: address (http: on this computer only) "
        "— no links to web galleries";
    struct Case {
        std::string address;
        std::string base;  // empty: refused
    };
    const Case cases[] = {
        {"https://photos.example.org/gallery/", "https://photos.example.org/gallery/"},
        {"http://localhost:8765/gallery/", "http://localhost:8765/gallery/"},
        {"", "http://127.0.0.1:8765/gallery/"},
        {"http://nas.lan:8765/gallery/", ""},
        {"http://localhost:80@evil.example/gallery/", ""},
        {"javascript:alert(1)//", ""},
        {"quillmarsh-cloud://local/gallery/", ""},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const std::string text =
            R"({"version":1,"backend":"sqlite","sqlite":{"container":"/c","user":"_u"},)"
            R"("webGalleryBaseURL":")" +
            c.address + R"("})";
        auto settings = CloudSettings::load(
            writeSettings(folder / ("w" + std::to_string(i)) / "cloud.json", text, 0600));
        ASSERT_TRUE(settings) << c.address << ": " << settings.error().description;
        EXPECT_EQ(settings->user, "_u") << c.address;
        EXPECT_EQ(settings->webGalleryBaseURL, c.base) << c.address;
        EXPECT_EQ(settings->webGalleryRefusal, c.base.empty() ? refusal : "") << c.address;
    }
}

TEST(CloudSettings, NoticesAreOnUnlessTurnedOff) {
    auto folder = platform::testing::makeScratchFolder("settings");
    const std::string pg =
        R"({"version":1,"backend":"postgresql","postgresql":{"dbname":"ck","user":"ck_u_1"})";
    const std::pair<std::string, bool> cases[] = {
        {pg + "}", true}, {pg + R"(,"notify":false})", false}, {pg + R"(,"notify":true})", true}};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto settings = CloudSettings::load(
            writeSettings(folder / ("n" + std::to_string(i)) / "cloud.json", cases[i].first, 0600));
        ASSERT_TRUE(settings) << i;
        EXPECT_EQ(settings->notify, cases[i].second) << i;
    }
}

TEST(CloudSettings, ConnectionStringsQuoteEveryValue) {
    CloudSettings s;
    s.backend = CloudSettings::Backend::postgresql;
    s.dbname = "ck' host=evil";
    s.pgUser = "ck_u_1";
    s.password = R"(p\w)";
    EXPECT_EQ(s.conninfo(), R"(dbname='ck\' host=evil' user='ck_u_1' password='p\\w')");
    EXPECT_EQ(s.webGalleryBaseURL, "http://127.0.0.1:8765/gallery/");
}

TEST(CloudSettings, ShareLinksStartWithTheBaseOrTheServersHost) {
    struct Case {
        CloudSettings::Backend backend;
        std::string host, shareBaseURL, base;
    };
    const Case cases[] = {
        {CloudSettings::Backend::sqlite, "", "", "quillmarsh-cloud://local"},
        {CloudSettings::Backend::postgresql, "/run/postgresql", "", "quillmarsh-cloud://local"},
        {CloudSettings::Backend::postgresql, "db.example.org", "",
         "quillmarsh-cloud://db.example.org"},
        {CloudSettings::Backend::postgresql, "db.example.org", "https://photos.example.org//",
         "https://photos.example.org"},
    };
    for (const auto& c : cases) {
        CloudSettings s;
        s.backend = c.backend;
        s.host = c.host;
        s.shareBaseURL = c.shareBaseURL;
        EXPECT_EQ(s.shareLinkBase(), c.base) << c.host << " " << c.shareBaseURL;
    }
}

TEST(CloudSettings, TheSettingsOfAUserOpenTheirContainer) {
    auto folder = platform::testing::makeScratchFolder("settings");
    auto store = server::SqliteStore::open(folder / "container");
    ASSERT_TRUE(store);
    auto user = server::admin::addUser(**store, {});
    ASSERT_TRUE(user);
    writeSettings(CloudSettings::defaultPath(),
                  R"({"version":1,"backend":"sqlite","sqlite":{"container":")" +
                      (folder / "container").string() + R"(","user":")" + user->recordName +
                      R"("},"shareBaseURL":"https://photos.example.org/"})",
                  0600);
    auto container = Container::fromSettings("iCloud.tollbridgeyards.mossgardener");
    std::filesystem::remove(CloudSettings::defaultPath());
    ASSERT_TRUE(container) << container.error().description;
    EXPECT_EQ((*container)->userRecordID()->recordName, user->recordName);
    EXPECT_EQ((*container)->accountStatus(), AccountStatus::available);

    // Its shares' links start with the settings' base.
    auto& mine = (*container)->privateCloudDatabase();
    const RecordZoneID zone{"Library", std::string(currentUserDefaultName)};
    ModifyRecordZonesRequest made;
    made.recordZonesToSave = {RecordZone{zone, std::nullopt}};
    ASSERT_TRUE(mine.modifyRecordZones(made));
    auto share = mine.saveRecord(Record::makeZoneWideShare(zone));
    ASSERT_TRUE(share) << share.error().description;
    ASSERT_TRUE(share->share()->url);
    EXPECT_TRUE(share->share()->url->starts_with("https://photos.example.org/share/"))
        << *share->share()->url;
    EXPECT_TRUE((*container)->shareMetadata(*share->share()->url));
}

// Settings may name any folder: one that `cloudctl init` did not make is
// neither taken over nor changed, and the failure says why.
TEST(CloudSettings, AFolderWithoutAContainerIsLeftAlone) {
    namespace fs = std::filesystem;
    auto folder = platform::testing::makeScratchFolder("settings") / "Documents";
    fs::create_directories(folder);
    std::ofstream(folder / "notes.txt") << "kept";
    ::chmod(folder.c_str(), 0755);
    writeSettings(CloudSettings::defaultPath(),
                  R"({"version":1,"backend":"sqlite","sqlite":{"container":")" + folder.string() +
                      R"(","user":"_u"}})",
                  0600);
    auto container = Container::fromSettings("iCloud.tollbridgeyards.mossgardener");
    fs::remove(CloudSettings::defaultPath());
    ASSERT_FALSE(container);
    EXPECT_EQ(container.error().code, CloudErrorCode::badContainer);
    EXPECT_EQ(container.error().description, "There is no cloud container at " + folder.string());
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"notes.txt"});
    // The gallery service refuses it in the same words.
    EXPECT_EQ(server::SqliteStore::openReadOnly(folder).error().description,
              container.error().description);
}

}  // namespace
}  // namespace platform::cloud
