/*
 * Checks the rules by which FileFacts sorts files by extension: lower-casing, camera raw formats,
 * sidecars and the list of image extensions. The functions are called on names and URLs alone, so
 * no file has to exist.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/FileFacts.hpp"

namespace platform {
namespace {

TEST(FileFactsTest, ExtensionsLowerCaseAsASCII) {
    // The literals are split after \xAA because D and C are hex digits too and would be taken into
    // the escape.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"JPG", "jpg"},
        {"Cr2", "cr2"},
        {"", ""},
        {"tar.GZ", "tar.gz"},
        // Bytes outside ASCII are no extension's: they stay as they are.
        {"\xC3\x89", "\xC3\x89"},
        {"\xE2\x84\xAA"
         "DC",
         "\xE2\x84\xAA"
         "dc"}};
    for (const auto& [extension, lower] : cases) EXPECT_EQ(FileFacts::lowercased(extension), lower);
    EXPECT_EQ(FileFacts::lowercasedExtension(URL::fileURL("/p/IMG_1.NEF")), "nef");
    // A leading dot marks a hidden name and a trailing dot has nothing after it, so neither gives
    // an extension.
    EXPECT_EQ(FileFacts::lowercasedExtension(URL::fileURL("/p/.hidden")), "");
    EXPECT_EQ(FileFacts::lowercasedExtension(URL::fileURL("/p/name.")), "");
}

TEST(FileFactsTest, CameraRawAndSidecarsInAnyCase) {
    for (const char* raw : {"cr2", "CR3", "Nef", "srw", "KDC"})
        EXPECT_TRUE(FileFacts::isCameraRawExtension(raw)) << raw;
    for (const char* other : {"jpg", "", "x3f", "xmp", "raw"})
        EXPECT_FALSE(FileFacts::isCameraRawExtension(other)) << other;
    for (const char* path : {"/p/a.xmp", "/p/a.JPG.XMP", "/p/a.Acr"})
        EXPECT_TRUE(FileFacts::isSidecar(URL::fileURL(path))) << path;
    // The last extension decides, so "a.xmp.jpg" is no sidecar, and ".xmp" has no extension at
    // all.
    for (const char* path : {"/p/a.jpg", "/p/.xmp", "/p/xmp", "/p/a.xmp.jpg", "/p/a.mask.png"})
        EXPECT_FALSE(FileFacts::isSidecar(URL::fileURL(path))) << path;
    EXPECT_EQ(FileFacts::sidecarName("IMG_1"), "IMG_1.xmp");
    EXPECT_EQ(FileFacts::sidecarName("IMG_1.JPG", "acr"), "IMG_1.JPG.acr");
}

TEST(FileFactsTest, ImagesWithSidecarsHoldEveryCameraRawFirst) {
    const auto& all = FileFacts::imageExtensionsWithSidecars;
    // A set drops duplicates, so equal sizes mean that no extension is listed twice.
    EXPECT_EQ(std::set<std::string_view>(all.begin(), all.end()).size(), all.size());
    const std::set<std::string_view> raw(FileFacts::cameraRawExtensions.begin(),
                                         FileFacts::cameraRawExtensions.end());
    // Takes as many leading entries as there are raw extensions. If another image type were mixed
    // in among them, the two sets would differ.
    const std::set<std::string_view> leading(all.begin(), all.begin() + raw.size());
    EXPECT_EQ(leading, raw);
    EXPECT_TRUE(std::is_sorted(all.begin(), all.begin() + raw.size()));
    for (const char* image : {"raw", "jpg", "heic", "tif"}) EXPECT_TRUE(all.contains(image));
}

}  // namespace
}  // namespace platform
