/*
 * Tests that support::randomBytes and randomHex give the asked length and differing output, and
 * that toHex and fromHex round-trip. fromHex must refuse anything that is not an even run of hex
 * digits.
 */
#include <gtest/gtest.h>

#include <set>

#include "support/random.hpp"

TEST(Random, BytesHaveTheAskedLengthAndDiffer) {
    std::set<std::string> seen;
    for (int i = 0; i < 8; ++i) {
        auto bytes = support::randomBytes(32);
        ASSERT_TRUE(bytes.ok()) << bytes.error();
        ASSERT_EQ(bytes->size(), 32u);
        seen.insert(*bytes);
    }
    // Eight 32-byte draws must all be distinct.
    EXPECT_EQ(seen.size(), 8u);
    // A zero-length request succeeds with an empty string, so the fallback of valueOr is not used.
    EXPECT_EQ(support::randomBytes(0).valueOr("x"), "");
    // Large requests are filled to the end, not just their start.
    auto large = support::randomBytes(1 << 20);
    ASSERT_TRUE(large.ok());
    // The last 64 bytes of a 1 MiB draw must not all be zero.
    EXPECT_NE(large->substr(large->size() - 64), std::string(64, '\0'));
    // Two hex digits per byte: 4 bytes give 8 characters.
    EXPECT_EQ(support::randomHex(4).valueOr("").size(), 8u);
}

TEST(Hex, RoundTripsAndRefusesWhatIsNotHex) {
    // Six bytes including a NUL, so the length is passed explicitly.
    std::string bytes(
        "\x00\x7f\x80\xff"
        "ab",
        6);
    EXPECT_EQ(support::toHex(bytes), "007f80ff6162");
    EXPECT_EQ(support::fromHex("007f80ff6162"), bytes);
    // fromHex accepts upper-case digits, while toHex writes lower case.
    EXPECT_EQ(support::fromHex("007F80FF6162"), bytes);
    EXPECT_EQ(support::fromHex(""), "");
    // Refused: odd lengths, a digit that is not hex, and whitespace at either end.
    for (const char* bad : {"0", "abc", "0g", "zz", " 00", "00\n"}) {
        EXPECT_EQ(support::fromHex(bad), std::nullopt) << bad;
    }
}
