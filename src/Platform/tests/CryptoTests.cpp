/*
 * Checks digests against known answers, and random bytes and comparison by their properties. One
 * table of messages drives both the one-shot functions and the incremental Digest, so the two
 * paths are held to the same expected text. Later tests pick its rows by index (0 empty, 1 abc, 3
 * a million a), so the order of the rows matters.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Platform/Crypto.hpp"

using namespace Platform;

namespace {

// Must stay above the table: statics of one file are set up in order of definition, and a row of
// the table copies this string.
const std::string millionA(1'000'000, 'a');

struct Vector {
    const char* label;
    std::string message;
    const char* sha256;
    const char* sha1;
};

// FIPS 180-4 example messages.
const Vector vectors[] = {
    {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
     "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
     "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
     "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {"a million a", millionA, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
     "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
};

// Copies by range and not as a C string, so zero bytes inside the text survive; the
// ConstantTimeEqual cases need that.
std::vector<std::uint8_t> bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

}  // namespace

TEST(Crypto, OneShotDigestsMatchKnownVectors) {
    for (const Vector& v : vectors) {
        EXPECT_EQ(sha256Hex(v.message), v.sha256) << v.label;
        EXPECT_EQ(sha256Hex(bytes(v.message)), v.sha256) << v.label;
        EXPECT_EQ(hexLower(sha256(v.message)), v.sha256) << v.label;
        EXPECT_EQ(sha1Hex(v.message), v.sha1) << v.label;
        EXPECT_EQ(hexLower(sha1(bytes(v.message))), v.sha1) << v.label;
    }
    // Bytes below 0x10 must keep their leading zero: 0x0f gives "0f", not "f".
    EXPECT_EQ(hexLower(std::vector<std::uint8_t>{0x00, 0x0f, 0xa0, 0xff}), "000fa0ff");
}

TEST(Crypto, IncrementalDigestsAgreeWithOneShot) {
    // Pieces of awkward sizes straddle the 64-byte block boundary in every way.
    const std::size_t pieceSizes[] = {1, 7, 63, 64, 65, 1000, 4096};
    for (std::size_t piece : pieceSizes) {
        Digest d256(Digest::Algorithm::sha256);
        Digest d1(Digest::Algorithm::sha1);
        std::string_view rest = millionA;
        while (!rest.empty()) {
            // substr stops at the end of the text, so the last piece may be short: 1,000,000 = 7 *
            // 142,857 + 1 leaves one byte. Hence the step below goes by part.size(), not by piece,
            // which could pass the end.
            std::string_view part = rest.substr(0, piece);
            d256.update(part);
            d1.update(bytes(std::string(part)));
            rest.remove_prefix(part.size());
        }
        EXPECT_EQ(d256.finishHex(), vectors[3].sha256) << "pieces of " << piece;
        EXPECT_EQ(d1.finishHex(), vectors[3].sha1) << "pieces of " << piece;
    }

    // finish() starts a new message: the second digest knows nothing of the first.
    Digest d(Digest::Algorithm::sha256);
    // The chained call must feed the same object; if update returned a copy, the "c" would be
    // lost.
    d.update("ab").update("c");
    std::vector<std::uint8_t> first = d.finish();
    EXPECT_EQ(first.size(), 32u);
    EXPECT_EQ(hexLower(first), vectors[1].sha256);
    EXPECT_EQ(d.finishHex(), vectors[0].sha256);
    d.update("abc");
    Digest moved = std::move(d);
    EXPECT_EQ(moved.finishHex(), vectors[1].sha256);
    EXPECT_EQ(Digest(Digest::Algorithm::sha1).finish().size(), 20u);

    // A copy goes on from what was fed so far, and neither sees what the other is fed afterwards.
    for (const auto algorithm : {Digest::Algorithm::sha256, Digest::Algorithm::sha1}) {
        Digest base(algorithm);
        // 100 bytes are one whole 64-byte block and 36 bytes of the next, so a copy has to carry
        // both the running state and the unfinished block.
        base.update(std::string_view(millionA).substr(0, 100));
        Digest fork = base.copy();
        // Fed before the fork finishes: if the two shared state, this byte would spoil the fork's
        // digest of the million.
        base.update("x");
        fork.update(std::string_view(millionA).substr(100));
        const bool sha256 = algorithm == Digest::Algorithm::sha256;
        EXPECT_EQ(fork.finishHex(), sha256 ? vectors[3].sha256 : vectors[3].sha1);
        EXPECT_EQ(base.finishHex(), sha256 ? sha256Hex(std::string(millionA).substr(0, 100) + "x")
                                           : sha1Hex(std::string(millionA).substr(0, 100) + "x"));
    }
}

TEST(Crypto, SecureRandomBytes) {
    EXPECT_TRUE(secureRandomBytes(0).empty());
    std::set<std::vector<std::uint8_t>> seen;
    for (int i = 0; i < 64; ++i) {
        auto r = secureRandomBytes(16);
        ASSERT_EQ(r.size(), 16u);
        seen.insert(r);
    }
    // 64 draws make 2016 pairs, so a chance repeat has odds of about 2016 in 2^128.
    EXPECT_EQ(seen.size(), 64u) << "128-bit draws never repeat";

    // A large draw is filled to the end, not only its first part.
    std::vector<std::uint8_t> big(1 << 20, 0);
    secureRandomBytes(std::span<std::uint8_t>(big));
    std::size_t zerosInLastKiB = 0;
    for (std::size_t i = big.size() - 1024; i < big.size(); ++i) zerosInLastKiB += big[i] == 0;
    // Random data has about 1024 / 256 = 4 zero bytes here, far below 40, while a tail left
    // unfilled would count 1024.
    EXPECT_LT(zerosInLastKiB, 40u);
}

TEST(Crypto, ConstantTimeEqual) {
    struct Case {
        // The cases with a zero byte pass an explicit length of 3. A comparison that stopped at
        // the zero would call "a\0b" and "a\0c" equal.
        std::string a, b;
        bool equal;
    } cases[] = {
        {"", "", true},
        {"token", "token", true},
        {"token", "tokem", false},
        {"token", "Token", false},
        {"token", "token2", false},
        {"token", "", false},
        {std::string("a\0b", 3), std::string("a\0c", 3), false},
        {std::string("a\0b", 3), std::string("a\0b", 3), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(constantTimeEqual(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(constantTimeEqual(bytes(c.a), bytes(c.b)), c.equal) << c.a << " / " << c.b;
    }
}
