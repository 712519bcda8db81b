#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "platform/crypto/Crypto.h"
#include "platform/crypto/Md5Digest.h"
#include "tests/support/TestSupport.h"

namespace {

struct DigestCase {
    std::string input;
    std::string md5;
    std::string sha1;
};

TEST(Crypto, DigestsOfKnownInputs) {
    const DigestCase cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6",
         "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
        // Bytes, not characters: embedded NUL and non-ASCII count as they are.
        {std::string("a\0b", 3), "70350f6027bce3713f6b76473084309b", "4a3dec2d1f8245280855c42db0ee4239f917fdb8"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(crypto::md5Hex(c.input), c.md5) << c.input;
        EXPECT_EQ(crypto::sha1Hex(c.input), c.sha1) << c.input;
    }
}

// Fed in pieces, the digest is the digest of the whole, however the pieces fall.
TEST(Crypto, PiecewiseMd5MatchesTheWhole) {
    std::string content;
    for (int i = 0; i < 3000; ++i) content += static_cast<char>(i * 13 % 256);
    for (std::size_t piece : {std::size_t(1), std::size_t(63), std::size_t(64), std::size_t(1000), content.size()}) {
        crypto::Md5Digest digest;
        digest.update({});
        for (std::size_t at = 0; at < content.size(); at += piece) {
            digest.update(std::string_view(content).substr(at, piece));
        }
        EXPECT_EQ(digest.finishHex(), crypto::md5Hex(content)) << piece;
    }
    crypto::Md5Digest nothing;
    EXPECT_EQ(nothing.finishHex(), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Crypto, FileDigestMatchesInMemoryDigestAcrossChunkBoundaries) {
    std::string dir = testsupport::makeTempDir("crypto");
    std::string content;
    for (int i = 0; i < 5000; ++i) content += static_cast<char>(i * 7 % 256);
    std::string path = dir + "/blob.bin";
    std::ofstream(path, std::ios::binary) << content;

    std::string expected = crypto::md5Hex(content);
    // Chunks smaller than, dividing, not dividing and larger than the file.
    for (std::size_t chunk : {1u, 64u, 1000u, 4999u, 5000u, 1u << 20}) {
        EXPECT_EQ(crypto::md5HexOfFile(path, chunk), expected) << chunk;
    }

    std::string empty = dir + "/empty";
    std::ofstream(empty).close();
    EXPECT_EQ(crypto::md5HexOfFile(empty), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Crypto, FileDigestOfMissingFileOrFolderIsNone) {
    std::string dir = testsupport::makeTempDir("crypto");
    EXPECT_EQ(crypto::md5HexOfFile(dir + "/absent"), std::nullopt);
    EXPECT_EQ(crypto::md5HexOfFile(dir), std::nullopt);
}

TEST(Crypto, UuidV4IsUpperCaseVersion4AndFresh) {
    const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        std::string id = crypto::uuidV4();
        EXPECT_TRUE(std::regex_match(id, form)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
