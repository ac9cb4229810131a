#include <gtest/gtest.h>

#include <atomic>

#include "app/folders/FolderDefaults.hpp"
#include "app/folders/FolderNeighbours.hpp"
#include "app/sync/LibrarySyncSettings.hpp"
#include "app/sync/SyncDefaults.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {
namespace {

using platform::URL;

void settingsStoreExcluded(const std::string& json) {
    platform::UserDefaults::standard().set(
        SyncDefaults::excludedFolders.key(),
        platform::Value(platform::Data(json.begin(), json.end())));
}

std::string settingsStoredExcludedText() {
    const auto data =
        platform::UserDefaults::standard().dataForKey(SyncDefaults::excludedFolders.key());
    return data ? std::string(data->begin(), data->end()) : "<none>";
}

class SettingsMirroredTrees : public MirroredFolders {
public:
    bool isMirroredURL(const URL& url) const override {
        return url.path().starts_with("/data/Shared/");
    }
    std::vector<PendingMirroredFile> pendingFiles(const URL&) const override { return {}; }
    void folderOpening(const URL&) override {}
    std::vector<ZelkoLibrary> zelkoLibraries() const override { return {}; }
    std::vector<std::optional<URL>> mirroredFileURLs(
        const std::vector<platform::UUID>&) const override {
        return {};
    }
};

class LibrarySyncSettingsTest : public ::testing::Test {
protected:
    void TearDown() override {
        auto& defaults = platform::UserDefaults::standard();
        for (const auto& key : {SyncDefaults::excludedFolders.key(), SyncDefaults::enabled.key(),
                                SyncDefaults::paused.key(), FolderDefaults::favorites.key()})
            defaults.removeObject(key);
        LibrarySyncSettings::setAccountAvailable(std::nullopt);
        LibrarySyncSettings::setMirroredFolders(nullptr);
    }
};

TEST_F(LibrarySyncSettingsTest, SyncIsEnabledByTheStoredBooleanElseByTheAccount) {
    struct Case {
        std::optional<platform::Value> stored;
        std::optional<bool> account;
        bool enabled;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, true},
        {std::nullopt, true, true},
        {std::nullopt, false, false},
        {platform::Value(false), true, false},
        {platform::Value(true), false, true},
        // Not a Boolean: counts as absent.
        {platform::Value("yes"), false, false},
        {platform::Value(1), std::nullopt, true},
        {platform::Value(0), true, true},
    };
    auto& defaults = platform::UserDefaults::standard();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        if (c.stored)
            defaults.set(SyncDefaults::enabled.key(), *c.stored);
        else
            defaults.removeObject(SyncDefaults::enabled.key());
        LibrarySyncSettings::setAccountAvailable(c.account);
        EXPECT_EQ(LibrarySyncSettings::isSyncEnabled(), c.enabled) << "case " << i;
    }
}

TEST_F(LibrarySyncSettingsTest, ExcludedFoldersCoverThemselvesAndWhatLiesBelow) {
    settingsStoreExcluded(R"(["\/Volumes\/Foto\/Viaggi", "/"])");
    EXPECT_EQ(LibrarySyncSettings::excludedFolders(),
              (std::vector<std::string>{"/Volumes/Foto/Viaggi", "/"}));
    EXPECT_TRUE(LibrarySyncSettings::isExcluded(URL::fileURL("/anything/at/all", true)));

    // One entry as written here, one with its trailing "/" by another writer,
    // one decomposed ("Cafe" + U+0301).
    settingsStoreExcluded(
        R"(["/Volumes/Foto/Viaggi", "/Volumes/Archivio/Foto/", "/Volumes/Cafe\u0301"])");
    struct Case {
        const char* path;
        bool excluded;
    };
    for (const Case& c : {
             Case{"/Volumes/Foto/Viaggi", true},
             Case{"/Volumes/Foto/Viaggi/2019", true},
             Case{"/Volumes/Foto/Viaggi 2019", false},
             Case{"/Volumes/Foto", false},
             Case{"/Volumes/Foto/./Viaggi/", true},
             Case{"/Volumes/Foto/x/../Viaggi/2020", true},
             Case{"/Volumes/Archivio/Foto/Mare", true},
             Case{"/Volumes/Archivio/Foto", false},
             Case{"/Volumes/Caf\u00e9/Roma", true},
             Case{"/Volumes/Caf\u00e9", true},
             Case{"/Volumes/Cafe", false},
             Case{"/data/Shared/Anna/Mare", false},
         }) {
        EXPECT_EQ(LibrarySyncSettings::isExcluded(URL::fileURL(c.path, true)), c.excluded)
            << c.path;
    }

    settingsStoreExcluded(R"(["/a", 3])");
    EXPECT_TRUE(LibrarySyncSettings::excludedFolders().empty());
    settingsStoreExcluded("not json");
    EXPECT_TRUE(LibrarySyncSettings::excludedFolders().empty());
    platform::UserDefaults::standard().set(SyncDefaults::excludedFolders.key(),
                                           platform::Value(R"(["/a"])"));
    EXPECT_TRUE(LibrarySyncSettings::excludedFolders().empty()) << "a text, not a data value";

    static SettingsMirroredTrees mirrored;
    LibrarySyncSettings::setMirroredFolders(&mirrored);
    EXPECT_TRUE(LibrarySyncSettings::isExcluded(URL::fileURL("/data/Shared/Anna/Mare", true)));
    EXPECT_FALSE(LibrarySyncSettings::isExcluded(URL::fileURL("/data/Other", true)));
}

TEST_F(LibrarySyncSettingsTest, StoredListIsStandardizedUniqueSortedAndCompact) {
    LibrarySyncSettings::setExcludedFolders(
        {"/Volumes/Archivio/Foto/../Foto/Mare/", "/b/", "/Volumes/Archivio/Foto/Mare", "/a \"q\"",
         "/Volumes/Cafe\u0301", "/Volumes/Caf\u00e9", "/Volumes/Caff"});
    // The two spellings of "Café" are one folder: the first given stays, in
    // the place of its composed form (after "Caff", where its bytes would
    // put it before).
    EXPECT_EQ(settingsStoredExcludedText(),
              R"(["\/Volumes\/Archivio\/Foto\/Mare","\/Volumes\/Caff",)"
              R"("\/Volumes\/Cafe)"
              "\u0301"
              R"(","\/a \"q\"","\/b"])");
    EXPECT_EQ(LibrarySyncSettings::excludedFolders(),
              (std::vector<std::string>{"/Volumes/Archivio/Foto/Mare", "/Volumes/Caff",
                                        "/Volumes/Cafe\u0301", "/a \"q\"", "/b"}));
    // Including the folder by its other spelling takes it away.
    EXPECT_EQ(LibrarySyncSettings::removingExclusion("/Volumes/Caf\u00e9"),
              (std::vector<std::string>{"/Volumes/Archivio/Foto/Mare", "/Volumes/Caff", "/a \"q\"",
                                        "/b"}));
    LibrarySyncSettings::setExcludedFolders({"/Volumes/Caf\u00e9/", "/Volumes/Cafe\u0301"});
    EXPECT_EQ(LibrarySyncSettings::excludedFolders(),
              std::vector<std::string>{"/Volumes/Caf\u00e9"});

    // Bytes that are not UTF-8 cannot be encoded: the list stays as it was.
    const std::string before = settingsStoredExcludedText();
    const auto refused = LibrarySyncSettings::setExcludedFolders({"/ok", "/bad\xff/Caf\u00e9"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "/bad\\xff/Caf\u00e9");
    EXPECT_EQ(settingsStoredExcludedText(), before);

    LibrarySyncSettings::setExcludedFolders({});
    EXPECT_EQ(settingsStoredExcludedText(), "[]");
}

TEST_F(LibrarySyncSettingsTest, AddingAndRemovingExclusionsTouchOnlyExactEntries) {
    LibrarySyncSettings::setExcludedFolders({"/Volumes/Archivio/Foto"});
    EXPECT_EQ(LibrarySyncSettings::addingExclusion(URL::fileURL("/Volumes/X/./Y/", true)),
              (std::vector<std::string>{"/Volumes/Archivio/Foto", "/Volumes/X/Y"}));
    EXPECT_EQ(LibrarySyncSettings::removingExclusion("/Volumes/Archivio/Foto/Mare"),
              (std::vector<std::string>{"/Volumes/Archivio/Foto"}));
    EXPECT_TRUE(LibrarySyncSettings::removingExclusion("/Volumes/Archivio/Foto/").empty());
}

TEST_F(LibrarySyncSettingsTest, FavouritePathsAreStandardizedInStoredOrder) {
    using platform::ValueArray;
    using platform::ValueMap;
    auto& defaults = platform::UserDefaults::standard();
    defaults.set(FolderDefaults::favorites.key(),
                 ValueArray{ValueMap{{"path", "/Volumes/Archivio/"}}, ValueMap{{"path", "/"}},
                            ValueMap{{"bookmark", "x"}}, ValueMap{{"path", 3}},
                            ValueMap{{"path", "/home/u/./Foto/../Mare"}}});
    EXPECT_EQ(LibrarySyncSettings::mappedFolderPaths(),
              (std::vector<std::string>{"/Volumes/Archivio", "/", "/home/u/Mare"}));

    defaults.set(FolderDefaults::favorites.key(),
                 ValueArray{ValueMap{{"path", "/a"}}, platform::Value("/b")});
    EXPECT_TRUE(LibrarySyncSettings::mappedFolderPaths().empty());
    defaults.set(FolderDefaults::favorites.key(), platform::Value("/a"));
    EXPECT_TRUE(LibrarySyncSettings::mappedFolderPaths().empty());
}

TEST_F(LibrarySyncSettingsTest, SwitchObserversHearTheSwitchAndThePause) {
    platform::DispatchQueue queue("test.sync.settings", platform::QoS::utility);
    std::atomic<int> heard{0};
    {
        auto subscriptions = LibrarySyncSettings::observeSwitches([&] { ++heard; }, queue);
        auto& defaults = platform::UserDefaults::standard();
        defaults.set(SyncDefaults::paused.key(), true);
        queue.sync([] {});
        EXPECT_EQ(heard.load(), 1);
        EXPECT_TRUE(LibrarySyncSettings::isPaused());
        defaults.set(SyncDefaults::enabled.key(), false);
        defaults.set(SyncDefaults::excludedFolders.key(), platform::Value(platform::Data{}));
        queue.sync([] {});
        EXPECT_EQ(heard.load(), 2);
    }
    platform::UserDefaults::standard().set(SyncDefaults::paused.key(), false);
    queue.sync([] {});
    EXPECT_EQ(heard.load(), 2);
}

}  // namespace
}  // namespace quillmarsh
