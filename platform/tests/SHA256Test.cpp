/*
 * Compares SHA-256 results with known digests for whole messages, for input fed in pieces and for
 * files read up to a limit. The file and incremental tests reuse the digests of "abc" and of the
 * empty message, so their expected values do not depend on the code under test.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/SHA256.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace platform {
namespace {

constexpr const char* emptyDigest =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr const char* abcDigest =
    "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
// The message has 56 bytes. With the padding byte and the 8-byte length that makes 65, one more
// than a block holds, so a second block is needed.
constexpr const char*
    twoBlockDigest =  // "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"
    "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1";

TEST(SHA256Test, KnownVectors) {
    EXPECT_EQ(SHA256::hexDigest(""), emptyDigest);
    EXPECT_EQ(SHA256::hexDigest("abc"), abcDigest);
    EXPECT_EQ(SHA256::hexDigest("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              twoBlockDigest);
    // Takes the path through raw bytes and a separately formatted digest, not the text overload.
    std::vector<std::uint8_t> bytes{'a', 'b', 'c'};
    EXPECT_EQ(SHA256::hexDigest(SHA256::hash(bytes)), abcDigest);
}

TEST(SHA256Test, IncrementalHashingMatchesOneShotAndRestarts) {
    SHA256 hasher;
    hasher.update("ab");
    // An empty piece, here with a null data pointer, must leave the state unchanged.
    hasher.update(std::string_view{});
    hasher.update("c");
    EXPECT_EQ(SHA256::hexDigest(hasher.finalize()), abcDigest);
    // After finalize the hasher starts over.
    EXPECT_EQ(SHA256::hexDigest(hasher.finalize()), emptyDigest);

    // The new object takes over the state that finalize has just restarted, so "abc" alone decides
    // its digest.
    SHA256 moved = std::move(hasher);
    moved.update("abc");
    EXPECT_EQ(SHA256::hexDigest(moved.finalize()), abcDigest);
}

TEST(SHA256Test, HashesAFilePrefix) {
    auto dir = platform::testing::makeScratchFolder("sha");
    auto path = dir / "data.bin";
    // 200,000 bytes fill 3125 blocks. The first three are then replaced by "abc" so that the
    // prefix has a known digest.
    std::string content(200'000, 'x');
    content.replace(0, 3, "abc");
    std::ofstream(path, std::ios::binary) << content;

    auto prefix = SHA256::hashFile(path, 3);
    ASSERT_TRUE(prefix);
    EXPECT_EQ(SHA256::hexDigest(*prefix), abcDigest);

    auto whole = SHA256::hashFile(path);
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, SHA256::hash(content));

    // The limit is an upper bound: asking for more than the file holds hashes the whole file and
    // is no error.
    auto longer = SHA256::hashFile(path, 1'000'000);
    ASSERT_TRUE(longer);
    EXPECT_EQ(*longer, *whole);

    // A limit of 0 means no bytes, not no limit.
    auto none = SHA256::hashFile(path, 0);
    ASSERT_TRUE(none);
    EXPECT_EQ(SHA256::hexDigest(*none), emptyDigest);

    auto missing = SHA256::hashFile(dir / "missing.bin");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
    EXPECT_EQ(missing.error().operation, "open");
}

}  // namespace
}  // namespace platform
