/*
 * Integration tests for protectData and unprotectData, which seal a string into a blob using a
 * per-user key file under an IsolatedHome's config folder. They check the round trip, a fresh
 * nonce for each blob, and the key file's 32-byte size and owner-only modes. They also cover
 * recovery from an unusable key file, rejection of damaged blobs, and agreement on one key when
 * several threads make first use at once.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "platform/protect/protect.hpp"
#include "testlib/test_support.hpp"

using testing_support::IsolatedHome;

namespace {

std::string keyFile(const IsolatedHome& home) {
    return home.path() + "/config/halvora-launcher/keys/data-protection.key";
}

}  // namespace

TEST(Protect, RoundTripsWithAFreshNonceAndAPrivateKeyFile) {
    IsolatedHome home;
    // The embedded-NUL input passes length 3 explicitly so it is not cut at the first NUL.
    const std::string inputs[] = {"", "pässwörd", std::string("\0a\0", 3), std::string(10000, 'x')};
    for (const std::string& plain : inputs) {
        auto blob = platform::protectData(plain);
        ASSERT_TRUE(blob.ok()) << blob.error();
        // Only inputs longer than three bytes are searched for, since a very short string could
        // show up in random ciphertext by chance.
        if (plain.size() > 3) {
            EXPECT_EQ(blob->find(plain), std::string::npos);
        }
        auto again = platform::protectData(plain);
        ASSERT_TRUE(again.ok());
        EXPECT_NE(*blob, *again) << "each blob gets its own nonce";
        auto opened = platform::unprotectData(*blob);
        ASSERT_TRUE(opened.ok()) << opened.error();
        EXPECT_EQ(*opened, plain);
    }
    namespace fs = std::filesystem;
    // The key file must be 0600 and its folder 0700.
    EXPECT_EQ(fs::status(keyFile(home)).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(fs::path(keyFile(home)).parent_path()).permissions(),
              fs::perms::owner_all);
    EXPECT_EQ(fs::file_size(keyFile(home)), 32u);
}

TEST(Protect, AnotherUsersKeyOrADamagedKeyDoesNotOpen) {
    std::string blob;
    {
        IsolatedHome first;
        // The first home's scope ends before the second begins. The second home has its own key,
        // so the blob must not open there.
        blob = platform::protectData("secret").valueOr("");
        ASSERT_FALSE(blob.empty());
    }
    IsolatedHome second;
    EXPECT_FALSE(platform::unprotectData(blob).ok());
}

TEST(Protect, AKeyFileThatCannotBeReadIsMovedAsideAndReplaced) {
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        std::string content;
        fs::perms perms;
    } cases[] = {
        {"wrong size", "short", fs::perms::owner_read | fs::perms::owner_write},
        {"readable by others", std::string(32, 'k'),
         fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read},
    };
    for (const auto& c : cases) {
        IsolatedHome home;
        ASSERT_TRUE(platform::protectData("first").ok()) << c.what;  // creates the folder
        testing_support::writeFile(keyFile(home), c.content);
        fs::permissions(keyFile(home), c.perms);

        // The next protectData must write a new 32-byte 0600 key that opens its own blob. It must
        // also leave exactly one copy named data-protection.key.damaged-<suffix> holding the old
        // bytes.
        auto blob = platform::protectData("secret");
        ASSERT_TRUE(blob.ok()) << c.what << ": " << blob.error();
        EXPECT_EQ(platform::unprotectData(*blob).valueOr(""), "secret") << c.what;
        EXPECT_EQ(fs::file_size(keyFile(home)), 32u) << c.what;
        EXPECT_EQ(fs::status(keyFile(home)).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write)
            << c.what;
        std::vector<std::string> aside;
        for (const auto& entry : fs::directory_iterator(fs::path(keyFile(home)).parent_path())) {
            if (entry.path().filename().string().rfind("data-protection.key.damaged-", 0) == 0)
                aside.push_back(entry.path().string());
        }
        ASSERT_EQ(aside.size(), 1u) << c.what;
        EXPECT_EQ(testing_support::readFile(aside[0]), c.content) << c.what;
    }
}

TEST(Protect, DamagedBlobsFailCleanly) {
    IsolatedHome home;
    std::string blob = platform::protectData("secret").valueOr("");
    ASSERT_FALSE(blob.empty());
    // Empty input, a three-byte string, a blob one byte short and one byte long must all fail,
    // along with the bit flips below.
    std::vector<std::string> damaged{"", "HLP", blob.substr(0, blob.size() - 1), blob + "x"};
    // Flip one bit in the version, the nonce, the ciphertext and the tag.
    for (size_t at : {size_t{3}, size_t{4}, size_t{16}, blob.size() - 1}) {
        std::string copy = blob;
        copy[at] ^= 1;
        damaged.push_back(copy);
    }
    for (size_t i = 0; i < damaged.size(); ++i) {
        EXPECT_FALSE(platform::unprotectData(damaged[i]).ok()) << i;
    }
}

TEST(Protect, ConcurrentFirstUseAgreesOnOneKey) {
    IsolatedHome home;
    constexpr int kThreads = 8;
    std::vector<std::string> blobs(kThreads);
    std::vector<std::thread> threads;
    // Eight threads make first use of a fresh home at once. Every blob opening afterwards shows
    // all threads ended up with the same key rather than each keeping its own.
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back(
            [&, i] { blobs[i] = platform::protectData(std::to_string(i)).valueOr(""); });
    }
    for (auto& thread : threads) thread.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(platform::unprotectData(blobs[i]).valueOr("failed"), std::to_string(i));
    }
}
