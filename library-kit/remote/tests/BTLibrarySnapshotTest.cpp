/*
 * Checks that a library snapshot and a proxy's sidecar are written in one fixed JSON form and read
 * back strictly. One fixture snapshot feeds the tests: its encoding must equal a golden file byte
 * for byte, and the strictness cases each damage that golden text in one spot. The later tests
 * alter a fresh copy of the fixture, so no state passes between them. Whoever changes the fixture
 * must change the golden file to match.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "library-kit/remote/BTLibrarySnapshot.hpp"
#include "platform/cloud/values/ChangeToken.hpp"

namespace librarykit {
namespace {

namespace snapshotfs = std::filesystem;

snapshotfs::path snapshotGolden(const std::string& name) {
    return snapshotfs::path(QM_SOURCE_DIR) / "library-kit/remote/tests/golden" / name;
}

std::string snapshotReadText(const snapshotfs::path& path) {
    // Binary mode keeps line ends as they are, since the text is compared byte for byte. A file
    // that cannot be opened gives an empty string, which then fails the comparison or the first
    // search.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One folder and two photos, one with every optional field and one with none.
BTLibrarySnapshot snapshotFixture() {
    BTLibrarySnapshot snapshot;
    snapshot.userRecordName = "_a1b2c3";
    platform::cloud::ServerChangeToken token({platform::cloud::ServerChangeToken::Kind::zone,
                                              "instance-1",
                                              platform::cloud::Environment::development, 7, 42});
    snapshot.tokens["BrambletonLibrary"] = platform::cloud::TokenArchive::encode(token);
    BTRemoteFolder folder;
    folder.id = *platform::UUID::parse("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");
    folder.zoneName = "BrambletonLibrary";
    folder.displayName = "2024";
    folder.displayPath = "Trips/2024";
    folder.rootName = "Photos";
    folder.deviceID = "D1";
    folder.deviceName = "Studio «Desktop»";
    folder.photoCount = 2;
    // More than an unsigned 32-bit number holds (4,294,967,295), so a narrowed size would show up
    // in the comparison.
    folder.totalBytes = 5'000'000'000;
    folder.modifiedAt = platform::Date::fromReference(788'918'400.5);
    snapshot.folders = {folder};
    BTRemotePhoto full;
    full.id = *platform::UUID::parse("11111111-2222-4333-8444-555555555555");
    full.folderID = folder.id;
    full.zoneName = "BrambletonLibrary";
    full.fileName = "IMG_0001.CR3";
    full.relativePath = "Trips/2024/IMG_0001.CR3";
    full.deviceID = "D1";
    full.byteSize = 25'000'000;
    full.fileModifiedAt = platform::Date::fromUnixTime(1'700'000'000.9);
    full.contentFingerprint = "25000000-0123abcd";
    full.pixelWidth = 6000;
    full.pixelHeight = 4000;
    // A negative time with a fraction, because dates before the reference date have to survive as
    // well.
    full.captureDate = platform::Date::fromReference(-100.25);
    full.rating = 5;
    full.label = "red";
    full.hasProxy = true;
    full.xmpModifiedAt = platform::Date::fromReference(788'918'401);
    full.modifiedAt = platform::Date::fromReference(788'918'402);
    BTRemotePhoto bare;
    bare.id = *platform::UUID::parse("99999999-8888-4777-8666-555555555555");
    bare.folderID = folder.id;
    bare.zoneName = "shared-AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE";
    snapshot.photos = {full, bare};
    return snapshot;
}

TEST(BTLibrarySnapshotGolden, EncodesTheFixedFormAndReadsItBack) {
    const auto snapshot = snapshotFixture();
    const auto golden = snapshotReadText(snapshotGolden("library-snapshot.json"));
    // The golden file ends with a newline that encode() does not write, and decode() has to accept
    // it.
    EXPECT_EQ(snapshot.encode() + "\n", golden);
    EXPECT_EQ(BTLibrarySnapshot::decode(golden), snapshot);

    BTLibrarySnapshot empty;
    empty.userRecordName = "_u";
    // Empty collections are written as {} and [] instead of being left out.
    EXPECT_EQ(empty.encode(), R"({"userRecordName":"_u","tokens":{},"folders":[],"photos":[]})");
    EXPECT_EQ(BTProxyMeta({2048, true}).encode(), R"({"longEdge":2048,"isHDR":true})");
}

TEST(BTLibrarySnapshot, ReadingIsStrictAboutRequiredKeysAndTypes) {
    const std::string valid = snapshotReadText(snapshotGolden("library-snapshot.json"));
    struct Case {
        std::string name;
        std::string from, to;  // a replacement in the golden text
        // Whether decode() gives a value at all; its contents are not compared here.
        bool readable;
    };
    // The user name may be absent or null, but the tokens, a folder's root name and a photo's
    // fingerprint must be there. Types are exact: "2" and 2.5 are no count, and 1 is no flag. The
    // fingerprint case searches for an empty value, which only the bare photo has, so even an
    // empty string needs its key.
    const Case cases[] = {
        {"no user", R"("userRecordName":"_a1b2c3",)", "", true},
        {"null user", R"("_a1b2c3")", "null", true},
        {"null label", R"("red")", "null", true},
        {"no tokens", R"("tokens":{"BrambletonLibrary":)", R"("tokenz":{"BrambletonLibrary":)",
         false},
        {"token not Base64", R"("tokens":{"BrambletonLibrary":")",
         R"("tokens":{"BrambletonLibrary":"!)", false},
        {"count as text", R"("photoCount":2)", R"("photoCount":"2")", false},
        {"count as real", R"("photoCount":2)", R"("photoCount":2.5)", false},
        {"flag as number", R"("hasProxy":true)", R"("hasProxy":1)", false},
        {"lower-case id accepted", "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE\",\"zoneName",
         "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee\",\"zoneName", true},
        {"id no UUID", R"("id":"11111111-2222-4333-8444-555555555555")", R"("id":"photo-1")",
         false},
        {"no fingerprint", R"("contentFingerprint":"","pixelWidth")", R"("pixelWidth")", false},
        {"not an object", "{", "[{", false},
        {"unknown keys passed over", R"({"userRecordName")",
         R"({"later":{"a":[1,{"b":[]}],"c":null},"userRecordName")", true},
        {"unknown photo key passed over", R"("rating":5,)", R"("rating":5,"stars":[[5]],"x":{},)",
         true},
        {"folder without root", R"("rootName":"Photos",)", "", false},
        {"trailing bytes", "}]}\n", "}]}x", false},
    };
    for (const auto& c : cases) {
        auto text = valid;
        const auto at = text.find(c.from);
        // If the golden file no longer holds the text, the test stops here with the case's name;
        // replace() would throw at npos. Only the first match is changed.
        ASSERT_NE(at, std::string::npos) << c.name;
        text.replace(at, c.from.size(), c.to);
        EXPECT_EQ(BTLibrarySnapshot::decode(text).has_value(), c.readable) << c.name;
    }
}

TEST(BTLibrarySnapshot, NamesFromRecordsSurviveTheRoundTrip) {
    auto snapshot = snapshotFixture();
    // Zone names become JSON keys, so quotes and backslashes must be escaped there too. The single
    // byte is carried along without being read as a token.
    snapshot.tokens["zone \"quoted\"\\"] = {1};
    snapshot.photos[0].fileName = "tab\there \x01 «é» \"q\"";
    snapshot.photos[1].fileName = "bad \xff byte";
    auto read = BTLibrarySnapshot::decode(snapshot.encode());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->tokens.count("zone \"quoted\"\\"), 1u);
    EXPECT_EQ(read->photos[0].fileName, snapshot.photos[0].fileName);
    // The byte FF cannot occur in UTF-8. It comes back as U+FFFD, encoded EF BF BD, so this name
    // stays readable but is not identical.
    EXPECT_EQ(read->photos[1].fileName, "bad \xef\xbf\xbd byte");
}

TEST(BTLibrarySnapshot, DamagedTokenBytesDropOnlyTheirZone) {
    auto snapshot = snapshotFixture();
    // These bytes are no token archive. Unarchiving leaves out this zone and keeps the other one.
    snapshot.tokens["shared-zone"] = {1, 2, 3};
    auto tokens = unarchiveChangeTokens(snapshot.tokens);
    EXPECT_EQ(tokens.size(), 1u);
    EXPECT_TRUE(tokens.contains("BrambletonLibrary"));
    // Archiving the surviving token again gives the same bytes, so loading and saving does not
    // alter it.
    EXPECT_EQ(archiveChangeTokens(tokens), snapshotFixture().tokens);
}

TEST(BTLibrarySnapshot, ProxySidecarNeedsBothFields) {
    // The keys stand in the opposite order to the one encode() writes, which reading must not
    // mind.
    EXPECT_EQ(BTProxyMeta::decode(R"({"isHDR":false,"longEdge":1600})"),
              (BTProxyMeta{1600, false}));
    for (auto text : {R"({"longEdge":1600})", R"({"longEdge":"1600","isHDR":false})", "", "[]"})
        EXPECT_FALSE(BTProxyMeta::decode(text)) << text;
}

}  // namespace
}  // namespace librarykit
