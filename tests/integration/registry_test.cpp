/*
 * Integration tests for platform::registry, a key/value store addressed by hive and backslash path
 * and kept as files under an IsolatedHome. Keys are created or opened, typed values are written
 * and read through them, and a closed key reads nothing. The tests cover round trips of each value
 * type and the type checks on reads. They also check case-insensitive names and paths, path text
 * that must stay inside its hive folder, corrupt key files refused by readers and moved aside by
 * writers, and concurrent writers in threads and processes.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/registry/registry.hpp"
#include "testlib/test_support.hpp"

namespace registry = platform::registry;
using registry::Hive;
using registry::ValueType;
using testing_support::IsolatedHome;

namespace {

constexpr char kPath[] = "Software\\Halvora\\Test";

registry::Key createOrDie(Hive hive = Hive::CurrentUser, std::string_view path = kPath) {
    auto key = registry::createKey(hive, path);
    EXPECT_TRUE(key.ok()) << key.error();
    // On failure the test is marked failed, but an empty Key is still returned so the caller can
    // carry on.
    return key.ok() ? std::move(*key) : registry::Key{};
}

// Writes `count` values named "<prefix>-<i>" holding "<prefix>:<i>", one write each.
bool writeMany(const std::string& prefix, int count) {
    // Each call opens its own key, so threads and forked processes never share a Key. It returns
    // false at the first failed step so callers can count failures.
    auto key = registry::createKey(Hive::CurrentUser, kPath);
    if (!key) return false;
    for (int i = 0; i < count; ++i) {
        std::string name = prefix + "-" + std::to_string(i);
        if (!registry::writeString(*key, name, prefix + ":" + std::to_string(i))) return false;
    }
    return true;
}

void expectAllPresent(const std::string& prefix, int count) {
    auto key = registry::openKey(Hive::CurrentUser, kPath);
    // ASSERT returns from this helper only, not from the calling test.
    ASSERT_TRUE(key.ok()) << key.error();
    for (int i = 0; i < count; ++i) {
        auto text = registry::readString(*key, prefix + "-" + std::to_string(i));
        ASSERT_TRUE(text.ok()) << prefix << " " << i << ": " << text.error();
        EXPECT_EQ(*text, prefix + ":" + std::to_string(i));
    }
}

}  // namespace

TEST(Registry, EveryTypeRoundTripsThroughAFreshOpen) {
    IsolatedHome home;
    registry::Key key = createOrDie();
    const std::string binary("\0\x01\xff\r\n", 5);
    ASSERT_TRUE(registry::writeDword(key, "Dword", 0xfedcba98u).ok());
    ASSERT_TRUE(registry::writeString(key, "Text", "héllo\\wörld").ok());
    ASSERT_TRUE(registry::writeBinary(key, "Bytes", binary).ok());
    ASSERT_TRUE(registry::writeBinary(key, "Empty", "").ok());
    // Eight raw bytes; reading them back as 0x8807060504030201 shows the first byte is the least
    // significant.
    registry::Value qword{ValueType::Qword, std::string("\x01\x02\x03\x04\x05\x06\x07\x88", 8)};
    registry::Value expand{ValueType::ExpandString, "%HOME%/x"};
    ASSERT_TRUE(registry::writeValues(key, {{"Qword", qword}, {"Expand", expand}}).ok());
    registry::closeKey(key);
    EXPECT_FALSE(registry::readString(key, "Text").ok()) << "a closed key reads nothing";

    // Reopening after the close makes the reads come from what was stored, not from the earlier
    // handle.
    auto reopened = registry::openKey(Hive::CurrentUser, kPath);
    ASSERT_TRUE(reopened.ok()) << reopened.error();
    EXPECT_EQ(registry::readInteger(*reopened, "Dword").valueOr(0), 0xfedcba98u);
    EXPECT_EQ(registry::readInteger(*reopened, "Qword").valueOr(0), 0x8807060504030201u);
    EXPECT_EQ(registry::readString(*reopened, "Text").valueOr(""), "héllo\\wörld");
    EXPECT_EQ(registry::readString(*reopened, "Expand").valueOr(""), "%HOME%/x");
    EXPECT_EQ(registry::readBinary(*reopened, "Bytes").valueOr(""), binary);
    auto empty = registry::readBinary(*reopened, "Empty");
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(*empty, "");
    EXPECT_EQ(registry::readValue(*reopened, "Expand")->type, ValueType::ExpandString);

    // A second create opens the key with its values.
    registry::Key again = createOrDie();
    EXPECT_EQ(registry::readString(again, "Text").valueOr(""), "héllo\\wörld");
}

TEST(Registry, TypedReadsRefuseOtherTypesAndMissingThings) {
    IsolatedHome home;
    registry::Key key = createOrDie();
    ASSERT_TRUE(registry::writeDword(key, "Number", 7).ok());
    ASSERT_TRUE(registry::writeString(key, "Text", "7").ok());
    ASSERT_TRUE(registry::writeBinary(key, "Bytes", "7").ok());

    // Each typed read refuses a value of another type, even where the text "7" could be converted.
    EXPECT_FALSE(registry::readInteger(key, "Text").ok());
    EXPECT_FALSE(registry::readInteger(key, "Bytes").ok());
    EXPECT_FALSE(registry::readString(key, "Number").ok());
    EXPECT_FALSE(registry::readString(key, "Bytes").ok());
    EXPECT_FALSE(registry::readBinary(key, "Number").ok());
    EXPECT_FALSE(registry::readBinary(key, "Text").ok());
    EXPECT_FALSE(registry::readString(key, "Missing").ok());

    EXPECT_FALSE(registry::openKey(Hive::CurrentUser, "Software\\Other").ok());
    EXPECT_FALSE(registry::openKey(Hive::LocalMachine, kPath).ok()) << "hives are separate";
    EXPECT_FALSE(registry::createKey(Hive::CurrentUser, "").ok());
    // An empty path and a 300-character path are both refused.
    EXPECT_FALSE(registry::createKey(Hive::CurrentUser, std::string(300, 'k')).ok());

    auto readOnly = registry::openKey(Hive::CurrentUser, kPath);
    ASSERT_TRUE(readOnly.ok());
    // A key from openKey refuses writes, unlike one from createKey.
    EXPECT_FALSE(registry::writeString(*readOnly, "Text", "changed").ok());
    // A DWORD given three bytes makes writeValues fail. "Text" still reading "7" shows neither
    // refusal changed the key.
    EXPECT_FALSE(registry::writeValues(key, {{"Bad", {ValueType::Dword, "123"}}}).ok());
    EXPECT_EQ(registry::readString(key, "Text").valueOr(""), "7");
}

TEST(Registry, NamesAndKeyPathsIgnoreCase) {
    IsolatedHome home;
    registry::Key key = createOrDie();
    ASSERT_TRUE(registry::writeString(key, "Theme", "dark").ok());
    // "THEME" replaces the value written as "Theme", so reading "theme" gives "light".
    ASSERT_TRUE(registry::writeString(key, "THEME", "light").ok());
    EXPECT_EQ(registry::readString(key, "theme").valueOr(""), "light");

    auto upper = registry::openKey(Hive::CurrentUser, "SOFTWARE\\HALVORA\\TEST");
    ASSERT_TRUE(upper.ok()) << upper.error();
    EXPECT_EQ(registry::readString(*upper, "tHeMe").valueOr(""), "light");
    // Only one value exists under the name.
    ASSERT_TRUE(registry::writeValues(key, {{"theme", registry::stringValue("x")}}).ok());
    // Writing a DWORD under yet another casing replaces the string. Now a string read fails and an
    // integer read gives 1.
    ASSERT_TRUE(registry::writeDword(key, "tHEME", 1).ok());
    EXPECT_FALSE(registry::readString(key, "Theme").ok());
    EXPECT_EQ(registry::readInteger(key, "Theme").valueOr(0), 1u);
}

TEST(Registry, KeyPathsNeverLeaveTheirHive) {
    IsolatedHome home;
    // Each path holds dots, slashes or a newline; all are created under LocalMachine.
    const char* paths[] = {"..\\..\\escape", "../../escape", "/etc/passwd", "a\\..\\b", ".", "..",
                           "with\nnewline"};
    for (const char* path : paths) {
        registry::Key key = createOrDie(Hive::LocalMachine, path);
        ASSERT_TRUE(registry::writeString(key, "v", path).ok()) << path;
        EXPECT_EQ(registry::readString(key, "v").valueOr(""), path);
    }
    std::string hive = home.path() + "/data/halvora-launcher/registry/HKLM";
    // Every regular file in the home must sit directly in the HKLM folder under data/, so no path
    // text made a subfolder or escaped it. That folder must be 0700.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path())) {
        if (!entry.is_regular_file()) continue;
        EXPECT_EQ(entry.path().parent_path(), hive) << entry.path();
    }
    auto mode = std::filesystem::status(hive).permissions();
    EXPECT_EQ(mode, std::filesystem::perms::owner_all);
}

TEST(Registry, CorruptKeyFilesFailToReadAndAreMovedAsideByWriters) {
    IsolatedHome home;
    registry::Key key = createOrDie();
    ASSERT_TRUE(registry::writeString(key, "Good", "value").ok());
    // A key path becomes one file name, lower-cased, with each backslash written as %5c, under the
    // HKCU folder in config/.
    const std::string file =
        home.path() + "/config/halvora-launcher/registry/HKCU/software%5chalvora%5ctest.key";
    std::string good = testing_support::readFile(file);
    ASSERT_FALSE(good.empty());
    const std::string corrupt[] = {
        "",
        "not a key file at all",
        good.substr(0, good.size() - 1),                          // truncated data
        good + std::string("\x05\0\0\0", 4),                      // record cut short
        good.substr(0, 8) + std::string("\xff\xff\xff\xff", 4),   // huge name length
        good + good.substr(8),                                    // the same name twice
        std::string("HLVKEY1\n\1\0\0\0a\4\0\0\0\2\0\0\0xy", 23),  // DWORD of 2 bytes
        std::string("HLVKEY1\n\1\0\0\0a\x63\0\0\0\0\0\0\0", 20),  // unknown type
    };
    namespace fs = std::filesystem;
    auto asideFiles = [&] {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(fs::path(file).parent_path())) {
            std::string name = entry.path().string();
            if (name.rfind(file + ".damaged-", 0) == 0) found.push_back(name);
        }
        return found;
    };
    // Each corrupt content is tried on readers first, then on both kinds of writer. Old copies are
    // removed before each writer, so exactly one new copy is expected.
    for (size_t i = 0; i < std::size(corrupt); ++i) {
        // Readers fail and leave the file as found.
        testing_support::writeFile(file, corrupt[i]);
        EXPECT_FALSE(registry::openKey(Hive::CurrentUser, kPath).ok()) << i;
        EXPECT_FALSE(registry::readString(key, "Good").ok()) << i;
        EXPECT_EQ(testing_support::readFile(file), corrupt[i]) << i;

        // A writer (an open key, or creating it) moves it aside and starts the key anew.
        for (bool throughCreate : {false, true}) {
            for (const auto& old : asideFiles()) fs::remove(old);
            testing_support::writeFile(file, corrupt[i]);
            if (throughCreate) {
                ASSERT_TRUE(registry::createKey(Hive::CurrentUser, kPath).ok()) << i;
            } else {
                ASSERT_TRUE(registry::writeString(key, "Other", "x").ok()) << i;
                EXPECT_EQ(registry::readString(key, "Other").valueOr(""), "x") << i;
            }
            // "Good" is gone because the writer starts the key empty instead of keeping any of the
            // corrupt content.
            EXPECT_FALSE(registry::readString(key, "Good").ok()) << i;
            auto aside = asideFiles();
            ASSERT_EQ(aside.size(), 1u) << i;
            EXPECT_EQ(testing_support::readFile(aside[0]), corrupt[i]) << "kept for inspection";
        }
    }
}

TEST(Registry, ConcurrentWritersInThreadsLoseNothing) {
    IsolatedHome home;
    ASSERT_TRUE(writeMany("t0", 1));
    constexpr int kThreads = 4, kValues = 40;
    std::atomic<bool> done{false};
    std::atomic<int> failedReads{0};
    // t0-0 is written before any thread starts. A failed open or read of it while writers run
    // means a reader saw a missing or torn key.
    std::thread reader([&] {
        while (!done.load()) {
            auto key = registry::openKey(Hive::CurrentUser, kPath);
            if (!key || !registry::readValue(*key, "t0-0").ok()) failedReads++;
        }
    });
    std::vector<std::thread> writers;
    std::atomic<int> failedWrites{0};
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            if (!writeMany("t" + std::to_string(t), kValues)) failedWrites++;
        });
    }
    for (auto& writer : writers) writer.join();
    done.store(true);
    reader.join();
    EXPECT_EQ(failedWrites.load(), 0);
    EXPECT_EQ(failedReads.load(), 0) << "a reader saw a missing or torn key";
    // Four threads times 40 values gives 160, and all must be present, so no write was lost to
    // another thread's.
    for (int t = 0; t < kThreads; ++t) expectAllPresent("t" + std::to_string(t), kValues);
}

TEST(Registry, ConcurrentWritersInProcessesLoseNothing) {
    IsolatedHome home;
    // The key is created before forking, so the children and the parent start from one existing
    // key.
    createOrDie();
    constexpr int kValues = 40;
    std::vector<pid_t> children;
    for (int p = 0; p < 2; ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // _exit skips atexit handlers and static destructors inherited from the parent. The exit
        // code 0 or 1 reports writeMany's result to waitpid.
        if (pid == 0) _exit(writeMany("p" + std::to_string(p), kValues) ? 0 : 1);
        children.push_back(pid);
    }
    EXPECT_TRUE(writeMany("parent", kValues));
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Two children and the parent each write 40 values, so 120 in all must be present.
    expectAllPresent("p0", kValues);
    expectAllPresent("p1", kValues);
    expectAllPresent("parent", kValues);
}
