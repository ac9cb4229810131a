#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/search/SearchEngine.hpp"
#include "app/search/SearchIndex.hpp"
#include "app/search/SearchIndexer.hpp"
#include "app/xmp/XMPOrientationService.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/tests/ImageFixtures.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSidecar = R"(<x:xmpmeta xmlns:x="adobe:ns:meta/">
<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
<rdf:Description rdf:about="" xmlns:xmp="http://ns.adobe.com/xap/1.0/"
  xmlns:tiff="http://ns.adobe.com/tiff/1.0/" xmlns:dc="http://purl.org/dc/elements/1.1/"
  xmlns:Iptc4xmpCore="http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/"
  xmp:Rating="4" xmp:Label="Red" tiff:Orientation="1">
<dc:subject><rdf:Bag><rdf:li> Beach</rdf:li><rdf:li>beach</rdf:li></rdf:Bag></dc:subject>
<Iptc4xmpCore:Keywords><rdf:Bag><rdf:li>Sea</rdf:li></rdf:Bag></Iptc4xmpCore:Keywords>
</rdf:Description>
</rdf:RDF>
</x:xmpmeta>)";

TEST(SearchMetadataReading, SizesFollowTheEffectiveOrientationAndKeywordsAreCleaned) {
    const fs::path folder = platform::testing::makeScratchFolder("meta-pass");
    const fs::path photo = folder / "portrait.jpg";
    platform::testing::TestImage recipe;
    recipe.width = 60;
    recipe.height = 40;
    platform::testing::writeTestImage(photo, recipe);
    platform::testing::editExif(
        photo, [](Exiv2::ExifData& exif) { platform::testing::addCameraExif(exif); });
    XMPOrientationService sidecars(std::make_shared<XMPSidecarManager>());
    const auto url = platform::URL::fileURL(photo.string());

    auto bare = readSearchMetadata(url, sidecars);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->width, 40);
    EXPECT_EQ(bare->height, 60);
    EXPECT_EQ(bare->orientation, 6);
    EXPECT_EQ(bare->cameraMake, "Halvard");
    EXPECT_TRUE(bare->captureDate);
    EXPECT_TRUE(bare->keywords.empty());
    EXPECT_EQ(bare->sidecarMTime, 0);
    EXPECT_GT(bare->fileMTime, 0);

    std::ofstream(folder / "portrait.xmp") << kSidecar;
    XMPOrientationService fresh(std::make_shared<XMPSidecarManager>());
    auto turned = readSearchMetadata(url, fresh);
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->width, 60);
    EXPECT_EQ(turned->height, 40);
    EXPECT_EQ(turned->orientation, 1);
    EXPECT_EQ(turned->rating, 4);
    EXPECT_EQ(turned->label, "Red");
    EXPECT_EQ(turned->keywords, (std::vector<std::string>{"Beach", "Sea"}));
    EXPECT_GT(turned->sidecarMTime, 0);

    // The sidecar's rating as it is stored, even outside -1...5.
    std::string seven = kSidecar;
    seven.replace(seven.find("xmp:Rating=\"4\""), 14, "xmp:Rating=\"7\"");
    std::ofstream(folder / "portrait.xmp") << seven;
    XMPOrientationService again(std::make_shared<XMPSidecarManager>());
    EXPECT_EQ(readSearchMetadata(url, again)->rating, 7);

    std::ofstream(folder / "garbage.jpg") << "not an image";
    EXPECT_FALSE(
        readSearchMetadata(platform::URL::fileURL((folder / "garbage.jpg").string()), fresh));
}

TEST(SearchMetadataReading, KeywordsInsideTheFileAreIndexedBesideTheSidecars) {
    const fs::path folder = platform::testing::makeScratchFolder("meta-embedded");
    const fs::path tagged = folder / "tagged.jpg";
    const fs::path iptc = folder / "iptc.jpg";
    const fs::path both = folder / "both.jpg";
    const fs::path rated = folder / "rated.jpg";  // a packet without keywords, and IPTC ones
    const fs::path ratedSidecar = folder / "rated-sidecar.jpg";
    const auto photos = {tagged, iptc, both, rated, ratedSidecar};
    for (const auto& photo : photos) platform::testing::writeTestImage(photo);
    const auto addIPTC = [](const fs::path& photo, std::initializer_list<const char*> words) {
        auto image = Exiv2::ImageFactory::open(photo.string());
        image->readMetadata();
        Exiv2::StringValue keyword;
        for (const char* text : words) {
            keyword.read(text);
            image->iptcData().add(Exiv2::IptcKey("Iptc.Application2.Keywords"), &keyword);
        }
        image->writeMetadata();
    };
    addIPTC(iptc, {"Lighthouse", "harbour"});
    for (const auto& photo : {tagged, rated, ratedSidecar}) addIPTC(photo, {"Dune", "harbour"});
    for (const auto& photo : {tagged, both, rated, ratedSidecar}) {
        auto image = Exiv2::ImageFactory::open(photo.string());
        image->readMetadata();
        if (photo == rated || photo == ratedSidecar) {
            image->xmpData()["Xmp.xmp.Rating"] = "3";
        } else {
            image->xmpData()["Xmp.dc.subject"] = "Harbour";
            image->xmpData()["Xmp.dc.subject"] = "sea";
        }
        image->writeMetadata();
    }
    std::ofstream(folder / "both.xmp") << kSidecar;
    std::ofstream(folder / "rated-sidecar.xmp") << kSidecar;

    XMPOrientationService sidecars(std::make_shared<XMPSidecarManager>());
    std::vector<std::pair<std::string, SearchMetaRecord>> records;
    std::vector<SearchFileStub> stubs;
    for (const auto& photo : photos) {
        auto record = readSearchMetadata(platform::URL::fileURL(photo.string()), sidecars);
        ASSERT_TRUE(record) << photo;
        records.emplace_back(photo.string(), *record);
        stubs.push_back({photo.string(), folder.string(), record->fileMTime, 1});
    }
    EXPECT_EQ(records[0].second.keywords, (std::vector<std::string>{"Harbour", "sea"}));
    EXPECT_EQ(records[1].second.keywords, (std::vector<std::string>{"Lighthouse", "harbour"}));
    // The sidecar's come first; the file's repeat none of them.
    EXPECT_EQ(records[2].second.keywords, (std::vector<std::string>{"Beach", "Sea", "Harbour"}));
    // Where the file's packet holds no keywords, its IPTC keywords stand in;
    // a packet that holds some is read alone.
    EXPECT_EQ(records[3].second.keywords, (std::vector<std::string>{"Dune", "harbour"}));
    EXPECT_EQ(records[4].second.keywords,
              (std::vector<std::string>{"Beach", "Sea", "Dune", "harbour"}));

    auto c = SearchIndex::Collaborators::standard();
    c.log = [](std::string) {};
    SearchIndex index(folder / "search.sqlite", std::move(c));
    index.upsertTouched(stubs);
    index.writeMetadata(records);
    SearchQueryContext context;
    context.now = platform::Date::now();
    context.locale = "en";
    context.personNames = [] { return searchNameList({}); };
    context.equipmentNames = [] { return searchNameList({}); };
    const auto found = [&](const char* phrase) {
        std::vector<std::string> names;
        if (const auto results = SearchEngine::search(phrase, std::nullopt, &index, &context))
            for (const auto& image : results->images)
                names.push_back(image.url.lastPathComponent());
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_EQ(found("harbour"),
              (std::vector<std::string>{"both.jpg", "iptc.jpg", "rated-sidecar.jpg", "rated.jpg",
                                        "tagged.jpg"}));
    EXPECT_EQ(found("lighthouse"), (std::vector<std::string>{"iptc.jpg"}));
    EXPECT_EQ(found("dune"), (std::vector<std::string>{"rated-sidecar.jpg", "rated.jpg"}));
}

}  // namespace
}  // namespace quillmarsh
