#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/FileTypes.hpp"

namespace platform {
namespace {

bool conformsToShownType(const std::string& type) {
    for (std::string_view shown : FileTypes::imageTypeIdentifiers)
        if (FileTypes::conforms(type, shown)) return true;
    return false;
}

TEST(FileTypesTest, SetsHaveTheirSizesAndNoDuplicates) {
    auto distinct = [](const auto& set) {
        return std::set<std::string_view>(set.begin(), set.end()).size();
    };
    EXPECT_EQ(distinct(FileTypes::imageTypeIdentifiers), 33u);
    EXPECT_EQ(distinct(FileFacts::cameraRawExtensions), 11u);
    EXPECT_EQ(distinct(FileTypes::x3fRawExtensions), 1u);
    EXPECT_EQ(distinct(FileTypes::vectorDocumentExtensions), 6u);
    EXPECT_EQ(distinct(FileTypes::imageFileExtensions), 38u);
    EXPECT_EQ(distinct(FileFacts::sidecarExtensions), 2u);
    EXPECT_TRUE(FileFacts::cameraRawExtensions.contains("cr3"));
    EXPECT_FALSE(FileFacts::cameraRawExtensions.contains("CR3"));
}

TEST(FileTypesTest, ImageExtensionsConformToImage) {
    for (std::string_view ext : FileTypes::imageFileExtensions) {
        auto type = FileTypes::typeForExtension(ext);
        ASSERT_TRUE(type) << ext;
        EXPECT_TRUE(FileTypes::conforms(*type, "public.image")) << ext << " " << *type;
        EXPECT_TRUE(FileTypes::conforms(*type, "public.data")) << ext;
        EXPECT_FALSE(FileTypes::conforms(*type, "public.camera-raw-image")) << ext;
        EXPECT_TRUE(conformsToShownType(*type)) << ext;
    }
}

TEST(FileTypesTest, RawExtensionsConformToCameraRaw) {
    std::set<std::string_view> raw(FileFacts::cameraRawExtensions.begin(),
                                   FileFacts::cameraRawExtensions.end());
    raw.insert(FileTypes::x3fRawExtensions.begin(), FileTypes::x3fRawExtensions.end());
    for (std::string_view ext : raw) {
        auto type = FileTypes::typeForExtension(ext);
        ASSERT_TRUE(type) << ext;
        EXPECT_TRUE(FileTypes::conforms(*type, "public.camera-raw-image")) << ext << " " << *type;
        EXPECT_TRUE(FileTypes::conforms(*type, "public.image")) << ext;
    }
    EXPECT_EQ(FileTypes::typeForExtension("dng"), "com.adobe.raw-image");
}

TEST(FileTypesTest, VectorDocumentsConformToAShownType) {
    for (std::string_view ext : FileTypes::vectorDocumentExtensions) {
        auto type = FileTypes::typeForExtension(ext);
        ASSERT_TRUE(type) << ext;
        EXPECT_TRUE(conformsToShownType(*type)) << ext << " " << *type;
        EXPECT_TRUE(FileTypes::conforms(*type, "public.data")) << ext;
    }
    EXPECT_EQ(FileTypes::typeForExtension("pdf"), "com.adobe.pdf");
    EXPECT_FALSE(FileTypes::conforms("com.adobe.pdf", "public.image"));
}

TEST(FileTypesTest, OtherFilesAreDataButNotImages) {
    struct Case {
        const char* ext;
        const char* type;
        const char* parent;
    };
    const Case cases[] = {
        {"txt", "public.plain-text", "public.text"},
        {"json", "public.json", "public.text"},
        {"xml", "public.xml", "public.text"},
        {"xmp", "public.xml", "public.text"},
        {"acr", "public.data", "public.item"},
        {"html", "public.html", "public.text"},
        {"mov", "com.apple.quicktime-movie", "public.movie"},
        {"mp4", "public.mpeg-4", "public.movie"},
        {"zip", "public.zip-archive", "public.archive"},
    };
    for (const Case& c : cases) {
        auto type = FileTypes::typeForExtension(c.ext);
        ASSERT_TRUE(type) << c.ext;
        EXPECT_EQ(*type, c.type) << c.ext;
        EXPECT_TRUE(FileTypes::conforms(*type, c.parent)) << c.ext;
        EXPECT_TRUE(FileTypes::conforms(*type, "public.data")) << c.ext;
        EXPECT_FALSE(conformsToShownType(*type)) << c.ext;
    }
}

TEST(FileTypesTest, LookupAndConformanceEdges) {
    EXPECT_EQ(FileTypes::typeForExtension("JPG"), "public.jpeg");
    EXPECT_FALSE(FileTypes::typeForExtension(""));
    EXPECT_FALSE(FileTypes::typeForExtension("qqq"));
    EXPECT_TRUE(FileTypes::conforms("public.heic", "public.heif-standard"));
    EXPECT_FALSE(FileTypes::conforms("public.heic", "public.heif"));
    EXPECT_FALSE(FileTypes::conforms("public.image", "public.jpeg"));
    EXPECT_TRUE(FileTypes::conforms("org.example.unknown", "org.example.unknown"));
    EXPECT_FALSE(FileTypes::conforms("org.example.unknown", "public.data"));
}

}  // namespace
}  // namespace platform
