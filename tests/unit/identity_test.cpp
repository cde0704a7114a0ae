#include <gtest/gtest.h>

#include "app/signin/identity.hpp"
#include "platform/machine_ids/wmic_output.hpp"
#include "testlib/test_support.hpp"

using testing_support::ScopedEnv;

// Tests the sign-in identity helpers: taking a UUID or serial from wmic output, hashing machine
// identifiers with a salt into a device identity, signing a request with HMAC over timestamp then
// body, and formatting an RFC 3339 timestamp with the local offset.
TEST(Identity, WmicOutputGivesTheSecondLineTrimmed) {
    struct Case {
        const char* output;
        const char* uuid;
        const char* serial;
    } cases[] = {
        {"UUID                                  \r\n4C4C4544-0042-3510-8050-B7C04F4E3232  \r\n\r\n",
         "4C4C4544-0042-3510-8050-B7C04F4E3232", "4C4C4544-0042-3510-8050-B7C04F4E3232"},
        {"UUID  \r\n", "", ""},                    // heading only
        {"UUID", "", ""},                          // not even a line feed
        {"UUID\r\nUUID\r\n", "", "UUID"},          // the heading again: no UUID, but a serial
        {"SerialNumber\r\n   \r\nX\r\n", "", ""},  // the first drive has no serial
        {"SerialNumber\nS4EWNX0N\n", "S4EWNX0N", "S4EWNX0N"},
        {"", "", ""},
    };
    // Both readers take the trimmed second line and give "" when it is blank, even if later lines
    // follow; only the UUID reader also refuses a line that reads UUID.
    for (const Case& c : cases) {
        EXPECT_EQ(platform::uuidFromWmicOutput(c.output), c.uuid) << c.output;
        EXPECT_EQ(platform::serialFromWmicOutput(c.output), c.serial) << c.output;
    }
}

TEST(Identity, DeviceIdentityHashesTheIdentifiersThenTheSalt) {
    // sha256("abcdefghijk"): with every identifier missing only the salt counts.
    EXPECT_EQ(app::signin::deviceIdentity("", "", "", "abcdefghijk"),
              "ca2f2069ea0c6e4658222e06f8dd639659cbb5e67cbbba6734bc334a3799bc68");
    // The fixed digest pins the order, identifiers first and salt last, so swapping or dropping
    // any of them changes the result.
    EXPECT_EQ(app::signin::deviceIdentity("UUID-1", "GUID-2", "SER-3", "abcdefghijk"),
              "f9a8af4f7a7580e63d0220c169b19391149a6a2fe54018991c2913166dd15188");
}

TEST(Identity, SignatureIsHmacOverTimestampThenBody) {
    // A local test key; the expected digest fixes which bytes are signed and in what order.
    const std::string key = "halvora-development-signing-key!";
    const std::string timestamp = "2025-03-01T14:05:09+01:00";
    const std::string body = R"({"email":"a@b.c","password":"pw"})";
    const std::string expected = "0f02b90bc4cbc3b1bf8e023dc78da84994888c61b8b7b7f4d1ecb4dfe5d85fc7";
    EXPECT_EQ(app::signin::requestSignature(key, timestamp, body), expected);

    std::string changedBody = body;
    // Flipping one bit of a body character, changing the stamp's last digit, or lengthening the
    // key must each change the signature.
    changedBody[3] ^= 1;
    std::string changedStamp = timestamp;
    changedStamp.back() = '1';
    EXPECT_NE(app::signin::requestSignature(key, timestamp, changedBody), expected);
    EXPECT_NE(app::signin::requestSignature(key, changedStamp, body), expected);
    EXPECT_NE(app::signin::requestSignature(key + "x", timestamp, body), expected);
}

TEST(Identity, TimestampCarriesTheLocalOffset) {
    // One fixed instant; each case shows the same moment shifted by the zone's offset.
    const std::time_t when = 1740834309;  // 2025-03-01 13:05:09 UTC
    struct Case {
        const char* zone;
        const char* expected;
    } cases[] = {
        {"UTC0", "2025-03-01T13:05:09Z"},
        {"IST-5:30", "2025-03-01T18:35:09+05:30"},  // POSIX zones count west as positive
        {"CET-1", "2025-03-01T14:05:09+01:00"},
        {"BRT3", "2025-03-01T10:05:09-03:00"},
    };
    for (const Case& c : cases) {
        // ScopedEnv sets TZ for this iteration only, and tzset makes the C library reread it
        // before formatting.
        ScopedEnv zone("TZ", c.zone);
        tzset();
        // A zero offset is written as Z; any other offset is written as a signed hours:minutes
        // suffix.
        EXPECT_EQ(app::signin::rfc3339Timestamp(when), c.expected) << c.zone;
    }
    // Rereads TZ once the last ScopedEnv is gone, so later tests see the zone as it stands.
    tzset();
}
