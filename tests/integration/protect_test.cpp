#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "platform/protect.hpp"
#include "testlib/test_support.hpp"

using testing_support::IsolatedHome;

namespace {

std::string keyFile(const IsolatedHome& home) {
    return home.path() + "/config/halvora-launcher/keys/data-protection.key";
}

}  // namespace

TEST(Protect, RoundTripsWithAFreshNonceAndAPrivateKeyFile) {
    IsolatedHome home;
    const std::string inputs[] = {"", "pässwörd", std::string("\0a\0", 3), std::string(10000, 'x')};
    for (const std::string& plain : inputs) {
        auto blob = platform::protectData(plain);
        ASSERT_TRUE(blob.ok()) << blob.error();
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
        blob = platform::protectData("secret").valueOr("");
        ASSERT_FALSE(blob.empty());
    }
    IsolatedHome second;
    EXPECT_FALSE(platform::unprotectData(blob).ok());

    // A key file of the wrong size is refused, not used or replaced.
    std::filesystem::create_directories(std::filesystem::path(keyFile(second)).parent_path());
    testing_support::writeFile(keyFile(second), "short");
    EXPECT_FALSE(platform::protectData("secret").ok());
    EXPECT_EQ(testing_support::readFile(keyFile(second)), "short");
}

TEST(Protect, DamagedBlobsFailCleanly) {
    IsolatedHome home;
    std::string blob = platform::protectData("secret").valueOr("");
    ASSERT_FALSE(blob.empty());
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
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back(
            [&, i] { blobs[i] = platform::protectData(std::to_string(i)).valueOr(""); });
    }
    for (auto& thread : threads) thread.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(platform::unprotectData(blobs[i]).valueOr("failed"), std::to_string(i));
    }
}
