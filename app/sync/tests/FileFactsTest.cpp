#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "app/sync/FileFacts.hpp"
#include "library-kit/BTFingerprint.hpp"
#include "library-kit/BTXMPDocument.hpp"
#include "platform/SHA256.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace quillmarsh {
namespace {

using librarykit::BTFingerprint;
using librarykit::BTSyncStoreLite;
namespace fs = std::filesystem;

constexpr std::int64_t baseUnixSecond = 1'700'000'000;

void write(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Sets the file's modification time to the base second plus `nanoseconds`.
void setModified(const fs::path& file, long nanoseconds) {
    const timespec times[2] = {{baseUnixSecond, 0}, {baseUnixSecond, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string packet(const std::string& modifyDate, const std::string& assetID) {
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description rdf:about=\"\"" +
           (modifyDate.empty() ? "" : " xmp:ModifyDate=\"" + modifyDate + "\"") +
           (assetID.empty() ? "" : " bt:AssetID=\"" + assetID + "\"") +
           "/></rdf:RDF></x:xmpmeta>";
}

TEST(FileFacts, SizeDateAndFingerprintOfRealFiles) {
    const auto dir = platform::testing::makeScratchFolder("filefacts");
    std::string big(200'000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7 % 251);
    write(dir / "empty.jpg", "");
    write(dir / "big.jpg", big);
    write(dir / "small.jpg", "0123456789");
    fs::create_directory(dir / "folder.jpg");
    ASSERT_EQ(::mkfifo((dir / "pipe.jpg").c_str(), 0644), 0);
    for (const auto* name : {"empty.jpg", "big.jpg", "small.jpg"}) setModified(dir / name, 250'000'000);

    struct Case {
        const char* name;
        std::optional<std::int64_t> size;
        std::int64_t passedSize;
        std::optional<std::string> fingerprint;
    };
    const Case cases[] = {
        {"empty.jpg", 0, 0, BTFingerprint::fingerprint(0, {})},
        {"big.jpg", 200'000, 200'000,
         BTFingerprint::fingerprint(200'000, bytesOf(big).first(131'072))},
        // The size given enters the fingerprint, not the bytes read.
        {"small.jpg", 10, 5, BTFingerprint::fingerprint(5, bytesOf("0123456789"))},
        {"folder.jpg", std::nullopt, 0, std::nullopt},
        {"missing.jpg", std::nullopt, 0, std::nullopt},
        // Neither listed nor read: a read would wait for a writer forever.
        {"pipe.jpg", std::nullopt, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto facts = fileSizeAndModificationDate(dir / c.name);
        ASSERT_EQ(facts.has_value(), c.size.has_value());
        if (facts) {
            EXPECT_EQ(facts->byteSize, *c.size);
            EXPECT_NEAR(facts->modifiedAt.unixTime(), double(baseUnixSecond) + 0.25, 1e-6);
        }
        if (std::string(c.name) != "folder.jpg") {
            EXPECT_EQ(contentFingerprint(dir / c.name, c.passedSize), c.fingerprint);
        }
    }
}

TEST(FileFacts, SidecarStateIsReadOnceWhileItsDateStaysWithinAMillisecond) {
    const auto dir = platform::testing::makeScratchFolder("sidecars");
    const auto sidecar = dir / "IMG_1.JPG.xmp";
    const std::string id = "1F2E3D4C-5B6A-4978-8695-A4B3C2D1E0F9";
    const auto first = packet("2024-05-01T10:20:30Z", "\n   " + id + "  ");
    write(sidecar, first);
    setModified(sidecar, 0);

    ScanDigests digests;
    const auto state = digests.sidecarState(sidecar);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->digest, platform::SHA256::hexDigest(first));
    ASSERT_TRUE(state->xmpModifiedAt);
    EXPECT_NEAR(state->xmpModifiedAt->unixTime(), 1714558830.0, 1e-6);
    ASSERT_TRUE(state->assetID);
    EXPECT_EQ(*state->assetID, *platform::UUID::parse(id));

    struct Step {
        const char* name;
        std::string text;
        long nanoseconds;
        bool keepsFirstDigest;
    };
    const Step steps[] = {
        {"rewritten 0.9 ms later: the cached digest stays", packet("", ""), 900'000, true},
        {"same text, date moved: same digest", first, 5'000'000, true},
        {"new text, date moved", packet("", ""), 9'000'000, false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        write(sidecar, s.text);
        setModified(sidecar, s.nanoseconds);
        const auto now = digests.sidecarState(sidecar);
        ASSERT_TRUE(now);
        EXPECT_EQ(now->digest == state->digest, s.keepsFirstDigest);
    }
    const auto last = digests.sidecarState(sidecar);
    EXPECT_EQ(last->xmpModifiedAt, std::nullopt);
    EXPECT_EQ(last->assetID, std::nullopt);

    // Gone, a folder, or over the 64 MiB cap: no state, nothing cached.
    EXPECT_EQ(digests.sidecarState(dir / "none.xmp"), std::nullopt);
    const auto huge = dir / "huge.xmp";
    write(huge, "");
    fs::resize_file(huge, librarykit::BTXMPDocument::maximumPacketSize + 1);
    const auto before = digests.sidecarCache().count();
    EXPECT_EQ(digests.sidecarState(huge), std::nullopt);
    EXPECT_EQ(digests.sidecarCache().count(), before);
}

TEST(FileFacts, MaskStateDigestsTheMaskBesideTheImageUpToTheCap) {
    const auto dir = platform::testing::makeScratchFolder("masks");
    struct Case {
        const char* image;
        const char* mask;
    };
    const Case cases[] = {{"IMG_1.JPG", "IMG_1.mask.png"},
                          {"a.b.jpg", "a.b.mask.png"},
                          {"RAW.CR2", "RAW.mask.png"}};
    for (const auto& c : cases) EXPECT_EQ(ScanDigests::maskPath(dir / c.image), dir / c.mask);

    ScanDigests digests;
    const std::string pixels(150'000, 'm');
    write(dir / "a.b.mask.png", pixels);
    setModified(dir / "a.b.mask.png", 0);
    const auto state = digests.maskState(dir / "a.b.jpg");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->digest, BTFingerprint::fingerprint(bytesOf(pixels)));
    EXPECT_NEAR(state->modifiedAt.unixTime(), double(baseUnixSecond), 1e-6);

    // A rewrite within the millisecond keeps the cached digest; later, a new one.
    write(dir / "a.b.mask.png", "other");
    setModified(dir / "a.b.mask.png", 500'000);
    EXPECT_EQ(digests.maskState(dir / "a.b.jpg")->digest, state->digest);
    setModified(dir / "a.b.mask.png", 2'000'000);
    EXPECT_EQ(digests.maskState(dir / "a.b.jpg")->digest,
              BTFingerprint::fingerprint(bytesOf("other")));

    EXPECT_EQ(digests.maskState(dir / "IMG_1.JPG"), std::nullopt);
    const auto huge = ScanDigests::maskPath(dir / "huge.jpg");
    write(huge, "");
    fs::resize_file(huge, ScanDigests::maximumMaskSize + 1);
    EXPECT_EQ(digests.maskState(dir / "huge.jpg"), std::nullopt);
    fs::resize_file(huge, ScanDigests::maximumMaskSize);
    EXPECT_TRUE(digests.maskState(dir / "huge.jpg"));
}

TEST(FileFacts, CacheToleranceIsStrictAndAFullCacheIsEmptiedBeforeTheNextStore) {
    ModificationDateCache<int> cache;
    const auto at = platform::Date::fromReference(800'000'000.0);
    cache.store("/a", at, 1);
    struct Probe {
        double offset;
        bool hit;
    };
    for (const auto& p : {Probe{0.0, true}, Probe{0.0009, true}, Probe{-0.0009, true},
                          Probe{0.001, false}, Probe{-0.001, false}, Probe{1.0, false}}) {
        SCOPED_TRACE(p.offset);
        EXPECT_EQ(cache.lookup("/a", at.addingSeconds(p.offset)).has_value(), p.hit);
    }

    for (int i = 1; i < int(ModificationDateCache<int>::capacity); ++i)
        cache.store("/f" + std::to_string(i), at, i);
    ASSERT_EQ(cache.count(), 20'000u);
    // Even a path already cached empties the full cache first.
    cache.store("/a", at, 2);
    EXPECT_EQ(cache.count(), 1u);
    EXPECT_EQ(cache.lookup("/a", at), 2);
    EXPECT_EQ(cache.lookup("/f1", at), std::nullopt);
}

TEST(FileFacts, RowRulesMarkOnlyAChangedDigest) {
    const auto date = platform::Date::fromReference(700'000'000.0);
    BTSyncStoreLite::AssetRow base;
    base.xmpDigest = "old-sidecar";
    base.xmpModifiedAt = date;
    base.maskDigest = "";
    base.thumbTiersUploaded = 15;
    base.pendingMask = BTSyncStoreLite::Pending::searchFields;

    struct SidecarCase {
        const char* name;
        std::optional<SidecarState> state;
        bool changed;
        std::string digest;
        std::optional<platform::Date> modified;
        int pending;
        int tiers;
    };
    const SidecarCase sidecarCases[] = {
        {"same digest", SidecarState{"old-sidecar", std::nullopt, std::nullopt}, false,
         "old-sidecar", date, 16, 15},
        {"new digest", SidecarState{"new", date.addingSeconds(5), std::nullopt}, true, "new",
         date.addingSeconds(5), 16 | 0xb, 0},
        {"sidecar gone", std::nullopt, true, "", std::nullopt, 16 | 0xb, 0},
    };
    for (const auto& c : sidecarCases) {
        SCOPED_TRACE(c.name);
        auto row = base;
        EXPECT_EQ(applySidecarState(c.state, row), c.changed);
        EXPECT_EQ(row.xmpDigest, c.digest);
        EXPECT_EQ(row.xmpModifiedAt, c.modified);
        EXPECT_EQ(row.pendingMask, c.pending);
        EXPECT_EQ(row.thumbTiersUploaded, c.tiers);
    }

    struct MaskCase {
        const char* name;
        std::string storedDigest;
        std::optional<MaskState> state;
        bool changed;
        std::string digest;
        std::optional<platform::Date> modified;
        int pending;
    };
    const MaskCase maskCases[] = {
        {"no mask before or now", "", std::nullopt, false, "", std::nullopt, 16},
        {"mask appeared", "", MaskState{"m1", date}, true, "m1", date, 16 | 0x21},
        {"mask gone", "m1", std::nullopt, true, "", std::nullopt, 16 | 0x21},
        {"same mask", "m1", MaskState{"m1", date}, false, "m1", std::nullopt, 16},
    };
    for (const auto& c : maskCases) {
        SCOPED_TRACE(c.name);
        auto row = base;
        row.maskDigest = c.storedDigest;
        EXPECT_EQ(applyMaskState(c.state, row), c.changed);
        EXPECT_EQ(row.maskDigest, c.digest);
        EXPECT_EQ(row.maskModifiedAt, c.modified);
        EXPECT_EQ(row.pendingMask, c.pending);
        EXPECT_EQ(row.thumbTiersUploaded, 15);
    }
}

}  // namespace
}  // namespace quillmarsh
