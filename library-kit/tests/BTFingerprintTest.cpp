/*
 * Checks that a fingerprint is the size in bytes, a dash and the SHA-256 hex digest of at most the
 * first 131072 bytes, and that a buffer and a file with the same content agree.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "library-kit/BTFingerprint.hpp"
#include "platform/SHA256.hpp"

namespace librarykit {
namespace {

// The i / 251 term keeps the bytes from repeating every 256: byte 0 is 0, while byte 256 is 1792 +
// 1, which the cast cuts to 1.
std::vector<std::uint8_t> pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = std::uint8_t(i * 7 + i / 251);
    return bytes;
}

std::string hexOf(std::span<const std::uint8_t> bytes) {
    return platform::SHA256::hexDigest(platform::SHA256::hash(bytes));
}

TEST(BTFingerprint, SizeAndPrefixDigestOfBuffersAndFiles) {
    const auto dir = std::filesystem::path(::testing::TempDir()) / "qm-fingerprint";
    std::filesystem::create_directories(dir);
    EXPECT_EQ(BTFingerprint::fingerprint(std::span<const std::uint8_t>{}),
              "0-e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    struct Case {
        const char* name;
        std::size_t size;
        std::size_t digested;
    };
    // The sizes sit on both sides of the prefix limit: 131073 bytes are counted in full, but the
    // last one is not digested.
    for (const Case c : {Case{"0", 0, 0}, Case{"10", 10, 10}, Case{"131072", 131'072, 131'072},
                         Case{"131073", 131'073, 131'072}, Case{"200000", 200'000, 131'072}}) {
        const auto bytes = pattern(c.size);
        std::string expected = c.name;
        expected += '-';
        expected += hexOf(std::span(bytes).first(c.digested));
        EXPECT_EQ(BTFingerprint::fingerprint(bytes), expected) << c.size;
        const auto file = dir / c.name;
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete before it is read below.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        EXPECT_EQ(BTFingerprint::fingerprint(file), expected) << c.size;
    }
    // The two files that differ past the prefix share the digest part.
    const auto a = *BTFingerprint::fingerprint(dir / "131072");
    const auto b = *BTFingerprint::fingerprint(dir / "131073");
    // The comparison starts at the dash, since the sizes in front of it differ.
    EXPECT_EQ(a.substr(a.find('-')), b.substr(b.find('-')));
    // In this overload the caller states the size, and it is used as given: 99 stands next to the
    // digest of 10 bytes.
    EXPECT_EQ(
        BTFingerprint::fingerprint(std::int64_t{99}, std::span<const std::uint8_t>(pattern(10))),
        "99-" + hexOf(pattern(10)));

    const auto missing = BTFingerprint::fingerprint(dir / "missing");
    // error() may be read only when there is no value, hence the assertion first.
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
    EXPECT_EQ(missing.error().operation, "open");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace librarykit
