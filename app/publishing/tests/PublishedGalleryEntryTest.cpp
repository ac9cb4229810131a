#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/publishing/PublishDestination.hpp"
#include "app/publishing/PublishPhase.hpp"
#include "app/publishing/PublishedGalleryEntry.hpp"

namespace {

using quillmarsh::PublishedGalleryEntry;
using quillmarsh::PublishedGalleryKind;
using quillmarsh::PublishLinkAccess;
using quillmarsh::PublishSizeOption;
using EntryJson = nlohmann::json;
using platform::cloud::Environment;

EntryJson entryMinimalObject() {
    return {{"id", "G1"},
            {"title", "Alps"},
            {"createdAt", "2024-05-01T10:20:30Z"},
            {"link", "http://127.0.0.1:8765/gallery/?g=G1"}};
}

PublishedGalleryEntry entryDecoded(const EntryJson& json) {
    auto entry = PublishedGalleryEntry::fromJSON(json);
    EXPECT_TRUE(entry.has_value()) << entry.error();
    return entry.value_or(PublishedGalleryEntry{});
}

TEST(PublishedGalleryEntry, MissingKeysTakeTheirDefaults) {
    const auto minimal = entryDecoded(entryMinimalObject());
    EXPECT_EQ(minimal.id, "G1");
    EXPECT_TRUE(minimal.photoRecordNames.empty());
    EXPECT_EQ(minimal.photoCount, 0);
    EXPECT_EQ(minimal.sizeOption, PublishSizeOption::web);
    EXPECT_EQ(minimal.kind, PublishedGalleryKind::webLink);
    EXPECT_TRUE(minimal.isWebGallery());
    EXPECT_EQ(minimal.createdAt, platform::Date::parseISO8601("2024-05-01T10:20:30Z"));
    EXPECT_FALSE(minimal.zoneName || minimal.linkAccess || minimal.sourcePaths ||
                 minimal.sourceAssetIDs || minimal.sourceNames);

    auto named = entryMinimalObject();
    named["photoRecordNames"] = {"a", "b", "c"};
    EXPECT_EQ(entryDecoded(named).photoCount, 3);
    named["photoCount"] = 7;
    EXPECT_EQ(entryDecoded(named).photoCount, 7);  // kept even when it disagrees

    auto sourced = entryMinimalObject();
    sourced["sourcePaths"] = {"/a/b/IMG_1.JPG", "/c/IMG_2.CR3"};
    EXPECT_EQ(entryDecoded(sourced).sourceNames,
              (std::vector<std::string>{"IMG_1.JPG", "IMG_2.CR3"}));
    EXPECT_FALSE(entryDecoded(sourced).sourceAssetIDs);
    sourced["sourcePaths"] = EntryJson::array();
    EXPECT_EQ(entryDecoded(sourced).sourceNames, std::vector<std::string>{});
    sourced["sourceNames"] = {"kept.jpg"};
    EXPECT_EQ(entryDecoded(sourced).sourceNames, std::vector<std::string>{"kept.jpg"});

    auto web = entryMinimalObject();
    web["kind"] = "publicWeb";
    EXPECT_NE(entryDecoded(web), minimal);
}

TEST(PublishedGalleryEntry, WrittenEntriesReadBackAndLeaveAbsentKeysOut) {
    PublishedGalleryEntry full;
    full.id = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
    full.title = "Lake “Blue”";
    full.photoRecordNames = {"p1", "p2"};
    full.photoCount = 2;
    full.createdAt = platform::Date::fromUnixTime(1'714'558'830);
    full.sizeOption = PublishSizeOption::fullRes;
    full.link = *platform::URL::fromString("quillmarsh-cloud://local/share/abc");
    full.kind = PublishedGalleryKind::iCloudShare;
    full.zoneName = "BTGallery-3F2504E0";
    full.linkAccess = PublishLinkAccess::invitedOnly;
    full.sourcePaths = {{"/p/1.jpg", "/p/2.cr3"}};
    full.sourceAssetIDs = {{"A1", ""}};
    full.sourceNames = {{"1.jpg", "2.cr3"}};
    EXPECT_EQ(entryDecoded(full.toJSON()), full);
    EXPECT_EQ(full.toJSON()["createdAt"], "2024-05-01T10:20:30Z");

    PublishedGalleryEntry bare = full;
    bare.zoneName.reset();
    bare.linkAccess.reset();
    bare.sourcePaths.reset();
    bare.sourceAssetIDs.reset();
    bare.sourceNames.reset();
    const EntryJson written = bare.toJSON();
    for (const char* key : {"zoneName", "linkAccess", "sourcePaths", "sourceAssetIDs", "sourceNames"})
        EXPECT_FALSE(written.contains(key)) << key;
    EXPECT_EQ(written.size(), 8u);
    EXPECT_EQ(entryDecoded(written), bare);
}

TEST(PublishedGalleryEntry, MalformedObjectsFail) {
    const struct {
        const char* key;
        EntryJson value;  // null: the key is removed
    } cases[] = {
        {"id", nullptr},
        {"title", nullptr},
        {"createdAt", nullptr},
        {"link", nullptr},
        {"id", 5},
        {"createdAt", "2024-05-01T10:20:30.250Z"},  // fractions are not this coding
        {"createdAt", "yesterday"},
        {"link", "no address"},
        {"kind", "folderShare"},
        {"kind", "PublicWeb"},  // raw values are case-sensitive
        {"sizeOption", 2},
        {"linkAccess", "everyone"},
        {"photoCount", "3"},
        {"photoCount", 2.5},
        {"photoRecordNames", {"a", 1}},
        {"sourcePaths", "/a.jpg"},
        {"zoneName", false},
    };
    for (const auto& c : cases) {
        auto json = entryMinimalObject();
        if (c.value.is_null())
            json.erase(c.key);
        else
            json[c.key] = c.value;
        EXPECT_FALSE(PublishedGalleryEntry::fromJSON(json)) << c.key << " " << c.value.dump();
    }
    EXPECT_FALSE(PublishedGalleryEntry::fromJSON(EntryJson::array()));
    // An offset is still a date in whole seconds.
    auto offset = entryMinimalObject();
    offset["createdAt"] = "2024-05-01T12:20:30+02:00";
    EXPECT_EQ(entryDecoded(offset).createdAt, platform::Date::parseISO8601("2024-05-01T10:20:30Z"));
}

TEST(PublishedGalleryEntry, WebLinkReplacesTheQuery) {
    const struct {
        const char* base;
        Environment environment;
        const char* link;  // "" for an empty URL
    } cases[] = {
        {"http://127.0.0.1:8765/gallery/", Environment::production,
         "http://127.0.0.1:8765/gallery/?g=G-1"},
        {"http://127.0.0.1:8765/gallery/", Environment::development,
         "http://127.0.0.1:8765/gallery/?g=G-1&env=development"},
        {"https://photos.example.org/gallery/?old=1&g=X", Environment::production,
         "https://photos.example.org/gallery/?g=G-1"},
        {"https://photos.example.org/gallery/?old=1#top", Environment::development,
         "https://photos.example.org/gallery/?g=G-1&env=development#top"},
        {"not an address", Environment::production, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PublishedGalleryEntry::webLink("G-1", c.base, c.environment).absoluteString(),
                  c.link)
            << c.base;
    // An identifier cannot add query items of its own.
    EXPECT_EQ(PublishedGalleryEntry::webLink("a&env=x y", "http://h/gallery/", Environment::production)
                  .absoluteString(),
              "http://h/gallery/?g=a%26env%3Dx%20y");
}

TEST(PublishedGalleryEntry, RawValuesAreExactAndPhasesCompareByPayload) {
    using quillmarsh::fromRawValue;
    using quillmarsh::PublishDestination;
    using quillmarsh::PublishPhase;
    using quillmarsh::rawValue;
    EXPECT_EQ(fromRawValue<PublishDestination>("publicWeb"), PublishDestination::publicWeb);
    EXPECT_EQ(fromRawValue<PublishDestination>("publicweb"), std::nullopt);
    EXPECT_EQ(rawValue(PublishLinkAccess::invitedOnly), "invitedOnly");
    EXPECT_EQ(fromRawValue<PublishSizeOption>("fullRes"), PublishSizeOption::fullRes);
    EXPECT_EQ(fromRawValue<PublishedGalleryKind>("webLink"), PublishedGalleryKind::webLink);

    EXPECT_EQ(PublishPhase::uploading(0.5), PublishPhase::uploading(0.5));
    EXPECT_NE(PublishPhase::uploading(0.5), PublishPhase::uploading(0.5000001));
    EXPECT_NE(PublishPhase::failed("a"), PublishPhase::failed("b"));
    EXPECT_NE(PublishPhase::done(), PublishPhase::waiting());
}

}  // namespace
