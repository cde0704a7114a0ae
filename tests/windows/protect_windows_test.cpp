/*
 * Checks that platform::protectData and platform::unprotectData round-trip empty, non-ASCII,
 * NUL-holding and long text. It also checks that each blob is longer than its input and does not
 * hold it verbatim. Last, it checks that empty, foreign, truncated or bit-flipped blobs fail with
 * a non-empty error.
 */
#include <gtest/gtest.h>

#include "platform/protect/protect.hpp"

TEST(ProtectWindows, RoundTripsThroughDpapi) {
    const std::string inputs[] = {"", "pässwörd", std::string("\0a\0", 3), std::string(10000, 'x')};
    for (const std::string& plain : inputs) {
        auto blob = platform::protectData(plain);
        ASSERT_TRUE(blob.ok()) << blob.error();
        EXPECT_GT(blob->size(), plain.size());
        // Only inputs longer than three bytes are searched for, since a text as short as the
        // three-byte NUL string could turn up in the blob by chance.
        if (plain.size() > 3) {
            EXPECT_EQ(blob->find(plain), std::string::npos);
        }
        auto opened = platform::unprotectData(*blob);
        ASSERT_TRUE(opened.ok()) << opened.error();
        EXPECT_EQ(*opened, plain);
    }
}

TEST(ProtectWindows, DamagedOrForeignBlobsDoNotOpen) {
    // On failure valueOr leaves the string empty, which the next assertion reports.
    std::string blob = platform::protectData("secret").valueOr("");
    ASSERT_FALSE(blob.empty());
    std::string flipped = blob;
    flipped[blob.size() - 8] ^= 1;  // inside the ciphertext or its check value
    const std::string bad[] = {"", "not a blob", blob.substr(0, blob.size() / 2), flipped};
    for (const std::string& blobText : bad) {
        auto opened = platform::unprotectData(blobText);
        ASSERT_FALSE(opened.ok()) << blobText.size();
        EXPECT_FALSE(opened.error().empty());
    }
}
