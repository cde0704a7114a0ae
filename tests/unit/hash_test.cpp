#include <gtest/gtest.h>

#include "support/hash.hpp"
#include "testlib/test_support.hpp"

using support::HashKind;

TEST(Hash, KnownVectors) {
    EXPECT_EQ(support::sha256Hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(support::sha256Hex(""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(support::md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    // RFC 4231, test case 2.
    EXPECT_EQ(support::hmacSha256Hex("Jefe", "what do ya want for nothing?"),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    // RFC 4231, test case 6: a key longer than the block is hashed first.
    EXPECT_EQ(support::hmacSha256Hex(std::string(131, '\xaa'),
                                     "Test Using Larger Than Block-Size Key - Hash Key First"),
              "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
    // An empty key is a valid key (a signing secret set to "" by the environment).
    EXPECT_EQ(support::hmacSha256Hex("", ""),
              "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
}

TEST(Hash, PiecesGiveTheSameDigestAsOneShot) {
    std::string text(200000, '\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 31 % 251);
    support::Hasher hasher(HashKind::Md5);
    hasher.update(std::string_view(text).substr(0, 7));
    hasher.update(std::string_view(text).substr(7, 65536));
    hasher.update(std::string_view(text).substr(7 + 65536));
    auto digest = hasher.finish();
    ASSERT_TRUE(digest.ok());
    EXPECT_EQ(*digest, support::md5(text));
    EXPECT_FALSE(hasher.finish().ok());  // a finished digest cannot be taken twice
}

TEST(Hash, FileIsHashedAsAStream) {
    testing_support::TempDir dir;
    std::string content(150000, 'x');
    content[149999] = 'y';
    testing_support::writeFile(dir.file("data.bin"), content);
    auto digest = support::hashFileHex(HashKind::Sha256, dir.file("data.bin"));
    ASSERT_TRUE(digest.ok());
    EXPECT_EQ(*digest, support::sha256Hex(content));
    // UTF-8 names reach the file system as they are on every OS.
    testing_support::writeFile(dir.file("été.bin"), "abc");
    EXPECT_EQ(support::hashFileHex(HashKind::Md5, dir.file("été.bin")).valueOr(""),
              "900150983cd24fb0d6963f7d28e17f72");
    testing_support::writeFile(dir.file("empty"), "");
    EXPECT_EQ(support::hashFileHex(HashKind::Md5, dir.file("empty")).valueOr(""),
              "d41d8cd98f00b204e9800998ecf8427e");

    auto missing = support::hashFileHex(HashKind::Md5, dir.file("missing"));
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().find("missing"), std::string::npos);
}
