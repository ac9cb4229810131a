/*
 * Sends requests to the gallery service over published galleries and checks the status, headers
 * and bodies of its pages, listings, assets and share links. The fixture publishes the galleries
 * once per test, and the get helper turns a path and query into a request for a service built on
 * the fixture's reader store. Expected blobs and digests are recomputed from the fixture's own
 * recipe, not read back from the service. An asset response names its blob and range, and the
 * tests read those bytes through the reader. The last test needs no store and checks image type
 * detection on literal bytes.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "cloud-web/GalleryWebService.hpp"
#include "cloud-web/tests/PublishedGalleryFixture.hpp"
#include "library-kit/BTSchema.hpp"

namespace cloudweb {
namespace {

using testing::PublishedGalleries;

class GalleryWebServiceTest : public ::testing::TestWithParam<platform::cloud::testing::Backend> {
protected:
    void SetUp() override {
        if (galleries.SetUp(GetParam())) return;
        // This check must come before the skip, or a publishing failure would be reported as a
        // missing server.
        if (HasFailure()) FAIL() << "the galleries could not be published";
        GTEST_SKIP() << "no PostgreSQL test server";
    }

    // Each call makes a new service, unlike the listing tests, which keep one. Mind the order: the
    // request takes ifNoneMatch before range, while this helper takes range first.
    WebResponse get(std::string path, std::map<std::string, std::string> query = {},
                    std::optional<std::string> range = std::nullopt,
                    std::optional<std::string> ifNoneMatch = std::nullopt) const {
        return galleries.service().handle(
            {"GET", std::move(path), std::move(query), std::move(ifNoneMatch), std::move(range)});
    }
    // The record is named apart from the gallery, so a test can ask for a photo through a gallery
    // it does not belong to. For a cover both are the gallery's identifier.
    std::string assetPath(const std::string& record, const std::string& key,
                          const std::string& gallery = PublishedGalleries::publicID,
                          const std::string& env = "production") const {
        return "/gallery/asset/" + env + "/" + gallery + "/" + record + "/" + key;
    }
    // The blob's bytes as the store keeps them.
    std::string blobBytes(const BlobBody& body) const {
        std::string out;
        // The sink appends whatever it is given, so the result is the same whether the blob comes
        // in one piece or several. Passing on the body's offset and length limits the read to the
        // slice the response promised.
        auto read = galleries.service().reader().readBlob(
            body.environment, body.sha256,
            [&](std::span<const std::uint8_t> bytes) -> platform::cloud::Result<void> {
                out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
                return {};
            },
            {body.offset, body.length});
        EXPECT_TRUE(read);
        return out;
    }

    PublishedGalleries galleries;
};

TEST_P(GalleryWebServiceTest, ListsAPublicGalleryInItsOrderWithItsOwnPhotosOnly) {
    const auto response = get("/gallery/api", {{"g", PublishedGalleries::publicID}});
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(*response.header("Content-Type"), "application/json");
    const auto json = nlohmann::json::parse(response.body);
    // The title is data: the listing carries it exactly, for the page to set as text.
    EXPECT_EQ(json["title"], PublishedGalleries::title);
    EXPECT_EQ(json["photoCount"], 3);
    EXPECT_EQ(json["publishedAt"], platform::Date::fromUnixTime(1'767'000'000).iso8601());
    const std::string cover = galleries.bytesOf(PublishedGalleries::publicID, "cover", 0);
    // The address has no leading slash, so a browser on /gallery/ resolves it to /gallery/asset/
    // and so on. The identifier stands twice, first as the gallery and then as the record that
    // holds the cover.
    EXPECT_EQ(json["coverThumb"], std::string("asset/production/") + PublishedGalleries::publicID +
                                      "/" + PublishedGalleries::publicID +
                                      "/coverThumb?v=" + galleries.sha(cover));
    ASSERT_EQ(json["photos"].size(), 3u);  // bob's photo is not among them
    for (int i = 0; i < 3; ++i) {
        const auto& photo = json["photos"][i];
        // The fixture saves these photos in the order 2, 0, 1, and their names end in 2, 3, 1 by
        // sortOrder, so neither the order of saving nor the order of names would pass.
        EXPECT_EQ(photo["id"], PublishedGalleries::photoNames[i]);
        EXPECT_EQ(photo["sortOrder"], i);
        EXPECT_EQ(photo["filename"], "IMG_" + std::to_string(i) + ".jpg");
        EXPECT_EQ(photo["width"], 3000);
        EXPECT_TRUE(photo["assets"].contains("image"));
        EXPECT_TRUE(photo["assets"].contains("image2048"));
        EXPECT_FALSE(photo["assets"].contains("image1024"));
    }
    const auto& second = json["photos"][1];
    // A rendition that was not made is left out of assets altogether, while a missing captureDate
    // is present as null.
    EXPECT_FALSE(second["assets"].contains("thumb256"));
    EXPECT_EQ(second["captureDate"], platform::Date::fromUnixTime(1'700'000'000).iso8601());
    EXPECT_TRUE(json["photos"][0]["captureDate"].is_null());
    const std::string thumb = galleries.bytesOf(PublishedGalleries::photoNames[0], "thumb", 0);
    EXPECT_EQ(json["photos"][0]["assets"]["thumb"],
              "asset/production/" + std::string(PublishedGalleries::publicID) + "/" +
                  PublishedGalleries::photoNames[0] + "/thumb?v=" + galleries.sha(thumb));
}

TEST_P(GalleryWebServiceTest, ThePageIsStaticWithItsScriptFromTheSameOrigin) {
    // The identifier is matched in either case.
    std::string lower = PublishedGalleries::publicID;
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto page = get("/gallery/", {{"g", lower}});
    ASSERT_EQ(page.status, 200);
    EXPECT_EQ(*page.header("Content-Security-Policy"), "default-src 'self'");
    EXPECT_EQ(*page.header("Content-Type"), "text/html; charset=utf-8");
    // Trip is part of the public gallery's title, so finding it would mean the title was written
    // into the page.
    EXPECT_EQ(page.body.find("Trip"), std::string::npos) << "no gallery text in the page itself";
    // The first group takes the tag's attributes and the second the text between the tags.
    const std::regex script("<script([^>]*)>([^<]*)</script>");
    int scripts = 0;
    for (std::sregex_iterator it(page.body.begin(), page.body.end(), script), end; it != end;
         ++it, ++scripts) {
        EXPECT_NE((*it)[1].str().find("src=\"gallery.js\""), std::string::npos);
        EXPECT_TRUE((*it)[2].str().empty()) << "no inline script";
    }
    // Without this count a page with no script at all would pass, since the loop body would never
    // run.
    EXPECT_EQ(scripts, 1);

    const auto js = get("/gallery/gallery.js");
    ASSERT_EQ(js.status, 200);
    EXPECT_EQ(*js.header("Content-Type"), "text/javascript; charset=utf-8");
    EXPECT_NE(js.body.find("textContent"), std::string::npos);
    // Text set through textContent is not parsed as markup, which matters because the published
    // title contains a script tag.
    EXPECT_EQ(js.body.find("innerHTML"), std::string::npos);
    EXPECT_EQ(get("/gallery/gallery.css").status, 200);
}

TEST_P(GalleryWebServiceTest, LinksAreCheckedAndOnlyPublicGalleriesOfTheirEnvironmentAreFound) {
    struct Case {
        std::map<std::string, std::string> query;
        int status;
    };
    const std::string g = PublishedGalleries::publicID;
    // A malformed link gives 400, a well-formed one that finds no public gallery gives 404.
    // Production is meant by leaving env out; naming it is refused, as is development with a
    // capital. A private, an unshared and an unknown gallery all get the same 404, so the status
    // does not tell them apart.
    const Case cases[] = {
        {{}, 400},
        {{{"g", "not-a-uuid"}}, 400},
        {{{"g", g + "0"}}, 400},
        {{{"g", g}, {"env", "production"}}, 400},
        {{{"g", g}, {"env", "Development"}}, 400},
        {{{"g", g}}, 200},
        {{{"g", g}, {"env", "development"}}, 404},
        {{{"g", PublishedGalleries::developmentID}, {"env", "development"}}, 200},
        {{{"g", PublishedGalleries::developmentID}}, 404},
        {{{"g", PublishedGalleries::privateID}}, 404},
        {{{"g", PublishedGalleries::unsharedID}}, 404},
        {{{"g", "00000000-0000-4000-8000-000000000000"}}, 404},
    };
    for (const auto& c : cases) {
        std::string label;
        for (const auto& [k, v] : c.query) label += k + "=" + v + " ";
        // The page and the API are asked with the same query and must agree on the status.
        const auto page = get("/gallery/", c.query);
        EXPECT_EQ(page.status, c.status) << label;
        EXPECT_EQ(get("/gallery/api", c.query).status, c.status) << label;
        if (c.status == 404) {
            EXPECT_NE(page.body.find(GalleryWebService::goneText), std::string::npos);
        }
        if (c.status != 200) {
            // Refusals keep the policy header too. ASSERT ends the test at the first case that
            // lacks it.
            ASSERT_TRUE(page.header("Content-Security-Policy"));
            EXPECT_EQ(page.body.find("<script"), std::string::npos);
        }
    }
}

TEST_P(GalleryWebServiceTest, AssetsAreServedOnlyThroughTheirPublicGallery) {
    struct Case {
        std::string path;
        int status;
    };
    const auto& names = PublishedGalleries::photoNames;
    // Most refusals differ from a served path in one part: the record, the key, the gallery or the
    // environment. The other gallery's photo appears twice, refused through the public gallery and
    // served through its own, which shows that the pairing decides and not the photo.
    const Case cases[] = {
        {assetPath(names[0], "image"), 200},
        {assetPath(names[0], "thumb256"), 200},
        {assetPath(PublishedGalleries::publicID, "coverThumb"), 200},
        {assetPath(names[1], "thumb256"), 404},                  // not made
        {assetPath(names[0], "image1024"), 404},                 // not made
        {assetPath(names[0], "gallery"), 404},                   // not an asset key
        {assetPath(names[0], "coverThumb"), 404},                // the cover is the gallery's
        {assetPath(PublishedGalleries::injectedName, "image"), 404},  // another user's photo
        {assetPath(PublishedGalleries::otherPhotoName, "image"), 404},  // another gallery's
        {assetPath(PublishedGalleries::otherPhotoName, "image", PublishedGalleries::otherPublicID),
         200},
        {assetPath(PublishedGalleries::privatePhotoName, "image", PublishedGalleries::privateID),
         404},
        {assetPath(PublishedGalleries::unsharedPhotoName, "image", PublishedGalleries::unsharedID),
         404},
        {assetPath(names[0], "image", PublishedGalleries::publicID, "development"), 404},
        {assetPath(names[0], "image", PublishedGalleries::publicID, "staging"), 404},
        {assetPath(names[0], "image") + "/more", 404},
        {"/gallery/asset/production/" + std::string(PublishedGalleries::publicID), 404},
    };
    for (const auto& c : cases) EXPECT_EQ(get(c.path).status, c.status) << c.path;
}

TEST_P(GalleryWebServiceTest, AnAssetCarriesItsTagCachingAndATypeToldByItsBytes) {
    // This rebuilds what the fixture stored: the JPEG for sortOrder 0, then the word image, then
    // the record name.
    const std::string bytes = galleries.bytesOf(PublishedGalleries::photoNames[0], "image", 0);
    const auto jpeg =
        get(assetPath(PublishedGalleries::photoNames[0], "image"), {{"v", galleries.sha(bytes)}});
    ASSERT_EQ(jpeg.status, 200);
    ASSERT_TRUE(jpeg.blob);
    EXPECT_EQ(blobBytes(*jpeg.blob), bytes);
    EXPECT_EQ(*jpeg.header("ETag"), "\"" + galleries.sha(bytes) + "\"");
    EXPECT_EQ(*jpeg.header("Content-Type"), "image/jpeg");
    // The long lifetime depends on the v given above matching the blob's digest. It is one year:
    // 365 days of 86400 seconds make 31536000.
    EXPECT_EQ(*jpeg.header("Cache-Control"), "public, max-age=31536000, immutable");
    EXPECT_EQ(*jpeg.header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(*jpeg.header("Content-Security-Policy"), "sandbox");
    EXPECT_FALSE(jpeg.header("Content-Disposition"));

    // Markup behind an image key is only ever a download.
    const auto markup = get(assetPath(PublishedGalleries::otherPhotoName, "image",
                                      PublishedGalleries::otherPublicID));
    EXPECT_EQ(*markup.header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(*markup.header("Content-Disposition"), "attachment");
    EXPECT_EQ(*markup.header("Content-Security-Policy"), "sandbox");

    const std::string tag = *jpeg.header("ETag");
    // Four forms of If-None-Match must match: the tag itself, its weak form, a list that holds it,
    // and the star that matches whatever is there.
    for (const std::string& match : {tag, "W/" + tag, "\"other\", " + tag, std::string("*")}) {
        const auto again = get(assetPath(PublishedGalleries::photoNames[0], "image"), {},
                               std::nullopt, match);
        EXPECT_EQ(again.status, 304) << match;
        EXPECT_FALSE(again.blob);
    }
    // A tag for other content must not give 304, or a browser would go on showing what it has.
    EXPECT_EQ(get(assetPath(PublishedGalleries::photoNames[0], "image"), {}, std::nullopt,
                  "\"other\"")
                  .status,
              200);
}

// A photo whose image is sent again (a republish) gets a new address in the
// listing, so a browser that keeps an image for a year shows the new one;
// only an address that names its content is kept that long.
TEST_P(GalleryWebServiceTest, AnImageSentAgainGetsANewAddress) {
    using Key = librarykit::BTSchema::GalleryPhotoField;
    const std::string& name = PublishedGalleries::photoNames[0];
    const auto listed = [&] {
        const auto response = get("/gallery/api", {{"g", PublishedGalleries::publicID}});
        // The get call copies the string out before the parsed document, a temporary, is
        // destroyed.
        return nlohmann::json::parse(
                   response.body)["photos"][0]["assets"][std::string(Key::thumb256)]
            .get<std::string>();
    };
    const std::string before = listed();

    auto alice = galleries.cloud->container("alice", platform::cloud::Environment::production);
    ASSERT_TRUE(alice);
    auto& web = alice->publicCloudDatabase();
    auto record = web.fetchRecord(platform::cloud::RecordID{name, {}});
    ASSERT_TRUE(record) << record.error().description;
    // A sortOrder of 1 picks another source picture, and the rendition name differs too, so the
    // digest cannot be that of the first thumbnail.
    const std::string turned = galleries.bytesOf(name, "turned", 1);
    record->set(std::string(Key::thumb256), galleries.file("turned.jpg", turned));
    ASSERT_TRUE(web.saveRecord(*record, platform::cloud::SavePolicy::changedKeys));

    const std::string after = listed();
    ASSERT_NE(after, before);
    const auto split = [](const std::string& address) {
        const auto at = address.find("?v=");
        EXPECT_NE(at, std::string::npos) << address;
        return std::pair{"/gallery/" + address.substr(0, at),
                         at == std::string::npos ? std::string() : address.substr(at + 3)};
    };
    const auto [path, version] = split(after);
    EXPECT_EQ(path, assetPath(name, std::string(Key::thumb256)));
    EXPECT_EQ(version, galleries.sha(turned));
    const auto fresh = get(path, {{"v", version}});
    ASSERT_EQ(fresh.status, 200);
    ASSERT_TRUE(fresh.blob);
    EXPECT_EQ(blobBytes(*fresh.blob), turned);
    EXPECT_EQ(*fresh.header("Cache-Control"), "public, max-age=31536000, immutable");
    // Without its content's version, or with an old one, the answer is checked each time.
    for (const std::string& stale : {std::string(), split(before).second}) {
        const auto old = stale.empty() ? get(path) : get(path, {{"v", stale}});
        ASSERT_EQ(old.status, 200) << stale;
        ASSERT_TRUE(old.blob);
        EXPECT_EQ(blobBytes(*old.blob), turned) << stale;
        EXPECT_EQ(*old.header("Cache-Control"), "no-cache") << stale;
    }
}

TEST_P(GalleryWebServiceTest, ByteRangesOfAnAsset) {
    const std::string bytes = galleries.bytesOf(PublishedGalleries::photoNames[0], "image", 0);
    const auto size = bytes.size();
    struct Case {
        std::string range;
        int status;
        // For a 416 case these two stay zero and are not looked at.
        std::uint64_t offset, length;
    };
    // A range that runs past the end is cut to it, still with 206. One that starts at size is
    // beyond the last byte, size - 1, and gives 416, as does a suffix of zero bytes. A range that
    // is reversed, malformed or in another unit is ignored and the whole blob sent with 200. The
    // two cases with 100000 count on the fixture image being no longer than that.
    const Case cases[] = {
        {"bytes=0-3", 206, 0, 4},
        {"bytes=4-", 206, 4, size - 4},
        {"bytes=-5", 206, size - 5, 5},
        {"bytes=-100000", 206, 0, size},
        {"bytes=2-100000", 206, 2, size - 2},
        {"bytes=" + std::to_string(size) + "-", 416, 0, 0},
        {"bytes=-0", 416, 0, 0},
        {"bytes=0-1,4-5", 200, 0, size},  // several ranges: the whole blob
        {"bytes=5-2", 200, 0, size},
        {"items=0-3", 200, 0, size},
        {"bytes=x-3", 200, 0, size},
    };
    for (const auto& c : cases) {
        const auto r = get(assetPath(PublishedGalleries::photoNames[0], "image"), {}, c.range);
        ASSERT_EQ(r.status, c.status) << c.range;
        if (c.status == 416) {
            // With no range to name, the header gives a star and the full size. There is no blob
            // either, so the checks below are passed over.
            EXPECT_EQ(*r.header("Content-Range"), "bytes */" + std::to_string(size));
            EXPECT_FALSE(r.blob);
            continue;
        }
        ASSERT_TRUE(r.blob) << c.range;
        EXPECT_EQ(r.blob->offset, c.offset) << c.range;
        EXPECT_EQ(r.blob->length, c.length) << c.range;
        // Comparing inside EXPECT_TRUE keeps binary data out of a failure message.
        EXPECT_TRUE(blobBytes(*r.blob) == bytes.substr(c.offset, c.length)) << c.range;
        if (c.status == 206) {
            // The last position is inclusive, hence the minus one: offset 4 and length 996 of 1000
            // bytes read as bytes 4-999/1000.
            EXPECT_EQ(*r.header("Content-Range"),
                      "bytes " + std::to_string(c.offset) + "-" +
                          std::to_string(c.offset + c.length - 1) + "/" + std::to_string(size));
        }
    }
}

TEST_P(GalleryWebServiceTest, OtherMethodsPathsAndShareLinks) {
    const auto post = galleries.service().handle({"POST", "/gallery/", {}, {}, {}});
    EXPECT_EQ(post.status, 405);
    EXPECT_EQ(*post.header("Allow"), "GET, HEAD");
    EXPECT_EQ(get("/").status, 404);
    // The page's address needs its closing slash; from /gallery a browser would resolve gallery.js
    // to /gallery.js.
    EXPECT_EQ(get("/gallery").status, 404);
    EXPECT_EQ(get("/etc/passwd").status, 404);

    // The token has 22 characters, among them the hyphen and underscore of URL-safe base64, so
    // both must be accepted and reach the link unchanged.
    const auto share = get("/share/AbCdEfGhIjKlMnOpQrSt-_");
    ASSERT_EQ(share.status, 200);
    EXPECT_NE(share.body.find("href=\"quillmarsh-cloud://local/share/AbCdEfGhIjKlMnOpQrSt-_\""),
              std::string::npos);
    EXPECT_EQ(*share.header("Content-Security-Policy"), "default-src 'self'");
    // Refused are a token that is too short, one with characters that could close the href
    // attribute and add markup, and one followed by a further path segment.
    for (const char* token : {"/share/short", "/share/AbCdEfGhIjKlMnOp\"><b>x</b>",
                              "/share/AbCdEfGhIjKlMnOpQrSt/x"})
        EXPECT_EQ(get(token).status, 404) << token;
}

// Every TEST_P above runs once for each backend, with the backend's name as the suffix of the
// test's name.
INSTANTIATE_TEST_SUITE_P(
    Stores, GalleryWebServiceTest,
    ::testing::Values(platform::cloud::testing::Backend::sqlite,
                      platform::cloud::testing::Backend::postgresql),
    [](const auto& info) { return platform::cloud::testing::backendName(info.param); });

TEST(GallerySniffImageType, TellsTheFormatsByTheirFirstBytes) {
    auto type = [](std::string bytes) {
        // The span only points into the string, which is held by value as the parameter and so
        // lives until the call returns.
        return sniffImageType(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                        bytes.size()));
    };
    EXPECT_EQ(type(std::string("\xFF\xD8\xFF\xDB", 4)), "image/jpeg");
    EXPECT_EQ(type(std::string("\x89PNG\r\n\x1A\n", 8)), "image/png");
    // The explicit length of 16 keeps the zero bytes; without it the string would end at the first
    // of them. RIFF is a container for several formats, so the name at offset 8 has to be looked
    // at as well.
    EXPECT_EQ(type(std::string("RIFF\x10\0\0\0WEBPVP8 ", 16)), "image/webp");
    // The literal is split after the escape because a hex escape takes in all hex digits that
    // follow, and the f of ftyp is one. The brand at offset 8 decides: heic and mif1 are images
    // here, isom is not.
    EXPECT_EQ(type(std::string("\0\0\0\x18" "ftypheic\0\0\0\0", 16)), "image/heic");
    EXPECT_EQ(type(std::string("\0\0\0\x18" "ftypmif1\0\0\0\0", 16)), "image/heic");
    EXPECT_FALSE(type(std::string("\0\0\0\x18" "ftypisom\0\0\0\0", 16)));  // a video
    EXPECT_FALSE(type("RIFF\x10\0\0\0WAVE"));
    EXPECT_FALSE(type("<svg xmlns=\"http://www.w3.org/2000/svg\"><script/></svg>"));
    // The first two bytes of a JPEG are not enough to name the type.
    EXPECT_FALSE(type(std::string("\xFF\xD8", 2)));
    EXPECT_FALSE(type(""));
}

}  // namespace
}  // namespace cloudweb
