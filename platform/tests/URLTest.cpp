#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unordered_set>

#include "platform/URL.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace platform {
namespace {

TEST(URLTest, FileURLComponents) {
    URL url = URL::fileURL("/photos/2024/IMG_0001.CR3");
    EXPECT_TRUE(url.isFileURL());
    EXPECT_FALSE(url.hasDirectoryPath());
    EXPECT_EQ(url.path(), "/photos/2024/IMG_0001.CR3");
    EXPECT_EQ(url.scheme(), "file");
    EXPECT_EQ(url.lastPathComponent(), "IMG_0001.CR3");
    EXPECT_EQ(url.pathExtension(), "CR3");
    EXPECT_EQ(url.deletingPathExtension().path(), "/photos/2024/IMG_0001");
    EXPECT_EQ(url.deletingPathExtension().appendingPathExtension("xmp").path(),
              "/photos/2024/IMG_0001.xmp");
    EXPECT_EQ(url.deletingLastPathComponent().path(), "/photos/2024");
    EXPECT_TRUE(url.deletingLastPathComponent().hasDirectoryPath());
    EXPECT_EQ(url.deletingLastPathComponent().appendingPathComponent("b.jpg"),
              URL::fileURL("/photos/2024/b.jpg"));

    URL dir = URL::fileURL("/photos/2024/", false);
    EXPECT_TRUE(dir.hasDirectoryPath());
    EXPECT_EQ(dir.path(), "/photos/2024");
    EXPECT_EQ(dir, URL::fileURL("/photos/2024"));
    EXPECT_EQ(dir.absoluteString(), "file:///photos/2024/");

    URL root = URL::fileURL("/");
    EXPECT_EQ(root.path(), "/");
    EXPECT_EQ(root.lastPathComponent(), "/");
    EXPECT_EQ(root.deletingLastPathComponent().path(), "/");
    EXPECT_EQ(root.appendingPathComponent("tmp").path(), "/tmp");
    EXPECT_EQ(root.absoluteString(), "file:///");
}

TEST(URLTest, PathExtensions) {
    struct Case {
        const char* path;
        const char* extension;
        const char* withoutExtension;
    };
    const Case cases[] = {
        {"/a/photo.jpg", "jpg", "/a/photo"},       {"/a/archive.tar.gz", "gz", "/a/archive.tar"},
        {"/a/.profile", "", "/a/.profile"},        {"/a/noext", "", "/a/noext"},
        {"/a/trailing.", "", "/a/trailing."},      {"/a.b/c", "", "/a.b/c"},
        {"/a/IMG.mask.png", "png", "/a/IMG.mask"},
    };
    for (const Case& c : cases) {
        URL url = URL::fileURL(c.path);
        EXPECT_EQ(url.pathExtension(), c.extension) << c.path;
        EXPECT_EQ(url.deletingPathExtension().path(), c.withoutExtension) << c.path;
    }
}

TEST(URLTest, RelativePathsAreMadeAbsolute) {
    auto cwd = std::filesystem::current_path().string();
    EXPECT_EQ(URL::fileURL("a/b.jpg").path(), cwd + "/a/b.jpg");
    EXPECT_EQ(URL::fileURL("").path(), cwd);
}

TEST(URLTest, Standardized) {
    struct Case {
        const char* path;
        const char* standard;
    };
    const Case cases[] = {
        {"/a/b/c", "/a/b/c"},
        {"/a//b///c", "/a/b/c"},
        {"/a/./b/.", "/a/b"},
        {"/a/b/../c", "/a/c"},
        {"/a/b/c/../../d", "/a/d"},
        {"/a/..", "/"},
        {"/../a", "/a"},
        {"/..", "/"},
        {"//", "/"},
        {"/a/b/", "/a/b"},
        {"/a/.hidden/..x", "/a/.hidden/..x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(URL::fileURL(c.path).standardized().path(), c.standard) << c.path;
    }
    EXPECT_TRUE(URL::fileURL("/a/b/..").standardized().hasDirectoryPath());

    auto web = URL::fromString("https://example.org/a/./b/../c/?q=1#top");
    ASSERT_TRUE(web);
    EXPECT_EQ(web->standardized().absoluteString(), "https://example.org/a/c/?q=1#top");
}

TEST(URLTest, PercentEncodingRoundTrip) {
    for (const char* path : {"/a/b c/Ünïcödé.jpg", "/x/100%/#1?.png", "/q/[brackets]/semi;colon",
                             "/plain/file-name_1.~tmp", "/sp ace/", "/emoji/📷.heic"}) {
        URL url = URL::fileURL(path);
        auto text = url.absoluteString();
        EXPECT_EQ(text.find(' '), std::string::npos) << text;
        auto back = URL::fromString(text);
        ASSERT_TRUE(back) << text;
        EXPECT_TRUE(back->isFileURL());
        EXPECT_EQ(*back, url) << text;
        EXPECT_EQ(back->hasDirectoryPath(), url.hasDirectoryPath()) << text;
    }
    EXPECT_EQ(URL::fileURL("/a/b c/100%.jpg").absoluteString(), "file:///a/b%20c/100%25.jpg");
    EXPECT_EQ(URL::fileURL("/é").absoluteString(), "file:///%C3%A9");

    auto local = URL::fromString("file://localhost/tmp/a%20b");
    ASSERT_TRUE(local);
    EXPECT_EQ(local->path(), "/tmp/a b");
}

TEST(URLTest, WebURLs) {
    auto url = URL::fromString("https://user@Example.org:8443/photos/a%20b/IMG_1.JPG?size=2#x");
    ASSERT_TRUE(url);
    EXPECT_FALSE(url->isFileURL());
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->host(), "Example.org");
    EXPECT_EQ(url->path(), "/photos/a b/IMG_1.JPG");
    EXPECT_EQ(url->lastPathComponent(), "IMG_1.JPG");
    EXPECT_EQ(url->pathExtension(), "JPG");
    EXPECT_EQ(url->absoluteString(),
              "https://user@Example.org:8443/photos/a%20b/IMG_1.JPG?size=2#x");
    EXPECT_EQ(url->deletingLastPathComponent().absoluteString(),
              "https://user@Example.org:8443/photos/a%20b/?size=2#x");
    EXPECT_EQ(url->deletingLastPathComponent().appendingPathComponent("c d.png").absoluteString(),
              "https://user@Example.org:8443/photos/a%20b/c%20d.png?size=2#x");
    EXPECT_EQ(url->deletingPathExtension().appendingPathExtension("xmp").path(),
              "/photos/a b/IMG_1.xmp");

    auto v6 = URL::fromString("http://[::1]:8080/");
    ASSERT_TRUE(v6);
    EXPECT_EQ(v6->host(), "::1");
    EXPECT_EQ(v6->path(), "/");
    EXPECT_TRUE(v6->hasDirectoryPath());

    auto bare = URL::fromString("https://example.org");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->path(), "");
    EXPECT_EQ(bare->appendingPathComponent("a").absoluteString(), "https://example.org/a");

    auto mail = URL::fromString("mailto:someone@example.org");
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->scheme(), "mailto");
    EXPECT_EQ(mail->host(), "");
}

TEST(URLTest, RejectsMalformedText) {
    for (const char* text : {"", "no scheme", "/just/a/path", "1http://x", "http://a b/",
                             "http://x/%zz", "http://x/%4", "file://otherhost/a", "file:relative",
                             "file://", "file:///a%00b", "http://x/\xC3\xA9"}) {
        EXPECT_FALSE(URL::fromString(text)) << text;
    }
}

TEST(URLTest, EqualityAndHashFollowThePath) {
    std::unordered_set<URL> set;
    set.insert(URL::fileURL("/a/b"));
    set.insert(URL::fileURL("/a/b/"));
    set.insert(*URL::fromString("file:///a/b"));
    EXPECT_EQ(set.size(), 1u);
    EXPECT_NE(URL::fileURL("/a/b"), *URL::fromString("http://x/a/b"));
}

TEST(URLTest, ResolvesSymlinksAsFarAsThePathExists) {
    auto scratch = std::filesystem::canonical(platform::testing::makeScratchFolder("url"));
    std::filesystem::create_directories(scratch / "real" / "inner");
    std::ofstream(scratch / "real" / "inner" / "file.jpg") << "x";
    std::filesystem::create_directory_symlink(scratch / "real", scratch / "link");
    std::filesystem::create_directory_symlink("real/inner", scratch / "relative");

    struct Case {
        std::string path;
        std::string resolved;
    };
    const std::string s = scratch.string();
    const Case cases[] = {
        {s + "/link/inner/file.jpg", s + "/real/inner/file.jpg"},
        {s + "/link/inner/missing/deeper.jpg", s + "/real/inner/missing/deeper.jpg"},
        {s + "/relative/file.jpg", s + "/real/inner/file.jpg"},
        {s + "/link//./inner/../inner/file.jpg", s + "/real/inner/file.jpg"},
        {s + "/nothing/here", s + "/nothing/here"},
        {"/definitely-missing-root-entry/x", "/definitely-missing-root-entry/x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(URL::fileURL(c.path).resolvingSymlinksInPath().path(), c.resolved) << c.path;
    }
    EXPECT_TRUE(URL::fileURL(s + "/link/", true).resolvingSymlinksInPath().hasDirectoryPath());
}

}  // namespace
}  // namespace platform
