/*
 * Checks the AES-256-GCM seal and open helpers against a fixed known-answer vector in both
 * directions. It then checks that an empty message seals to the tag alone, and that any change to
 * the key, nonce, ciphertext, tag, associated data or input lengths makes opening fail.
 */
#include <gtest/gtest.h>

#include "support/aes_gcm.hpp"
#include "support/random.hpp"

namespace {

// The published AES-256-GCM test case with associated data (60-byte plaintext).
const std::string kKey =
    *support::fromHex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
const std::string kNonce = *support::fromHex("cafebabefacedbaddecaf888");
const std::string kAssociated = *support::fromHex("feedfacedeadbeeffeedfacedeadbeefabaddad2");
const std::string kPlain = *support::fromHex(
    "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e24"
    "49a6b525b16aedf5aa0de657ba637b39");
// The sealed form is the 60-byte ciphertext followed directly by the tag, so it is 76 bytes, 16
// more than the plaintext.
const std::string kSealed = *support::fromHex(
    "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b10"
    "56828838c5f61e6393ba7a0abcc9f662"
    "76fc6ece0f4e1768cddf8853bb2d551b");

}  // namespace

TEST(AesGcm, MatchesThePublishedVectorBothWays) {
    auto sealed = support::aesGcmSeal(kKey, kNonce, kPlain, kAssociated);
    ASSERT_TRUE(sealed.ok()) << sealed.error();
    EXPECT_EQ(*sealed, kSealed);
    auto opened = support::aesGcmOpen(kKey, kNonce, kSealed, kAssociated);
    ASSERT_TRUE(opened.ok()) << opened.error();
    EXPECT_EQ(*opened, kPlain);
}

TEST(AesGcm, EmptyPlaintextRoundTrips) {
    auto sealed = support::aesGcmSeal(kKey, kNonce, "", "");
    ASSERT_TRUE(sealed.ok());
    // With nothing to encrypt, the output is just the tag, kAesGcmTagSize bytes.
    EXPECT_EQ(sealed->size(), support::kAesGcmTagSize);
    auto opened = support::aesGcmOpen(kKey, kNonce, *sealed, "");
    ASSERT_TRUE(opened.ok()) << opened.error();
    EXPECT_EQ(*opened, "");
}

TEST(AesGcm, AnyChangeFailsToOpen) {
    std::string otherKey = kKey;
    otherKey[0] ^= 1;
    std::string otherNonce = kNonce;
    otherNonce[11] ^= 1;
    std::string flippedText = kSealed;
    flippedText[5] ^= 0x80;
    std::string flippedTag = kSealed;
    flippedTag.back() ^= 1;
    // The last three cases are malformed rather than altered: a 15-byte sealed value, shorter than
    // the tag, and a key and a nonce each one byte short. Opening must refuse these as well.
    struct Case {
        std::string key, nonce, sealed, associated;
    } cases[] = {
        {otherKey, kNonce, kSealed, kAssociated},
        {kKey, otherNonce, kSealed, kAssociated},
        {kKey, kNonce, flippedText, kAssociated},
        {kKey, kNonce, flippedTag, kAssociated},
        {kKey, kNonce, kSealed, kAssociated + "x"},
        {kKey, kNonce, kSealed.substr(0, 15), kAssociated},
        {kKey.substr(1), kNonce, kSealed, kAssociated},
        {kKey, kNonce.substr(1), kSealed, kAssociated},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // The index in the failure message shows which case opened unexpectedly.
        EXPECT_FALSE(support::aesGcmOpen(c.key, c.nonce, c.sealed, c.associated).ok()) << i;
    }
    // Sealing also refuses a 30-byte key.
    EXPECT_FALSE(support::aesGcmSeal(kKey.substr(2), kNonce, kPlain, "").ok());
}
