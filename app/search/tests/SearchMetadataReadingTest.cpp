#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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

    std::ofstream(folder / "garbage.jpg") << "not an image";
    EXPECT_FALSE(
        readSearchMetadata(platform::URL::fileURL((folder / "garbage.jpg").string()), fresh));
}

}  // namespace
}  // namespace quillmarsh
