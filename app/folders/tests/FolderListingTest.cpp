#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/folders/FolderListing.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;
using platform::URL;

// A mirrored folder that announces one file not arrived yet.
class OneAnnouncedFile final : public MirroredFolders {
public:
    explicit OneAnnouncedFile(URL folder) : folder_(std::move(folder)) {}
    bool isMirroredURL(const URL& url) const override { return url == folder_; }
    std::vector<PendingMirroredFile> pendingFiles(const URL& folder) const override {
        return {{folder.appendingPathComponent("coming.jpg"), "coming.jpg", {}, 7},
                {folder.appendingPathComponent("HERE.jpg"), "HERE.jpg", {}, 7}};
    }
    void folderOpening(const URL&) override {}
    std::vector<ZelkoLibrary> zelkoLibraries() const override { return {}; }
    std::vector<std::optional<URL>> mirroredFileURLs(
        const std::vector<platform::UUID>&) const override {
        return {};
    }

private:
    URL folder_;
};

// Each case is one folder's entries ("name/" a subfolder, "a/b" a file in one)
// and the tally of its direct listing and of its recursive one.
TEST(FolderListing, TalliesWhatItMeets) {
    struct Case {
        const char* name;
        std::vector<std::string> entries;
        ScanTally direct, deep;
    };
    const Case cases[] = {
        {"empty", {}, {}, {}},
        {"images and their companions",
         {"a.jpg", "a.xmp", "a.mask.png", "b.CR2", "b.ACR"},
         {2, 0, 3, 0, {}},
         {2, 0, 3, 0, {}}},
        {"other files by lower-cased extension",
         {"notes.TXT", "read.me", "Makefile", "c.png"},
         {1, 0, 0, 3, {"", "me", "txt"}},
         {1, 0, 0, 3, {"", "me", "txt"}}},
        {"hidden entries are skipped",
         {".hidden.jpg", ".git/", "d.jpg"},
         {1, 0, 0, 0, {}},
         {1, 0, 0, 0, {}}},
        {"subfolders count, their files only when deep",
         {"sub/", "sub/e.jpg", "sub/e.xmp", "sub/deeper/", "sub/deeper/f.jpg"},
         {0, 1, 0, 0, {}},
         {2, 2, 1, 0, {}}},
    };
    for (const auto& c : cases) {
        const fs::path root = platform::testing::makeScratchFolder("listing");
        for (const auto& entry : c.entries) {
            if (entry.ends_with('/')) {
                fs::create_directories(root / entry);
            } else {
                std::ofstream(root / entry) << "x";
            }
        }
        const FolderListing listing(std::make_shared<XMPSidecarManager>());
        const URL folder = URL::fileURL(root.string(), true);
        ScanTally direct, deep;
        listing.list(folder, direct);
        listing.listRecursively(folder, deep, {});
        EXPECT_EQ(direct, c.direct) << c.name << ": " << direct.summary();
        EXPECT_EQ(deep, c.deep) << c.name << ": " << deep.summary();
    }
}

TEST(FolderListing, AddsAnnouncedFilesOfAMirroredFolderAsPlaceholders) {
    const fs::path root = platform::testing::makeScratchFolder("mirrored");
    std::ofstream(root / "here.jpg") << "x";
    const URL folder = URL::fileURL(root.string(), true);
    const OneAnnouncedFile mirrored(folder);
    ScanTally tally;
    const auto items =
        FolderListing(std::make_shared<XMPSidecarManager>(), &mirrored).list(folder, tally);
    ASSERT_EQ(items.size(), 2u) << "an announced file already listed (any case) is not repeated";
    EXPECT_FALSE(items[0].asImage()->isRemotePlaceholder);
    EXPECT_TRUE(items[1].asImage()->isRemotePlaceholder);
    EXPECT_EQ(items[1].asImage()->byteSize, 7);
    EXPECT_EQ(tally.images, 2);
}

TEST(FolderListing, ACancelledWalkListsNothingAndAnUnreadableFolderIsEmpty) {
    const fs::path root = platform::testing::makeScratchFolder("cancel");
    for (int i = 0; i < 300; ++i) std::ofstream(root / ("g" + std::to_string(i) + ".jpg")) << "x";
    const FolderListing listing(std::make_shared<XMPSidecarManager>());
    ScanTally tally;
    EXPECT_TRUE(
        listing.listRecursively(URL::fileURL(root.string(), true), tally, [] { return true; })
            .empty());
    ScanTally none;
    EXPECT_TRUE(listing.list(URL::fileURL((root / "missing").string(), true), none).empty());
    EXPECT_EQ(none, ScanTally{});
}

}  // namespace
}  // namespace quillmarsh
