/*
 * Tests the Linux helpers in support::os: the XDG folder lookups and their fallbacks to HOME or
 * the account's home, the OwnedFd descriptor owner, and the readAll/writeAll loops and the errors
 * they leave behind. Each environment change goes through ScopedEnv, so a case sees only its own
 * values. isOpen tells whether OwnedFd has closed a descriptor.
 */
#include "support/os/posix_linux.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <pwd.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <thread>

#include "testlib/test_support.hpp"

using testing_support::ScopedEnv;

namespace {

// F_GETFD fails with -1 on a descriptor that is not open, which tells closed from open without
// reading or writing anything.
bool isOpen(int fd) {
    return fcntl(fd, F_GETFD) != -1;
}

}  // namespace

TEST(PosixFolders, EachVariableCountsOnlyAsAnAbsolutePath) {
    // HOME is fixed so every fallback path is known in advance.
    ScopedEnv home("HOME", "/home/player");
    struct Case {
        const char* variable;
        std::function<std::string()> folder;
        std::string fallback;
    };
    const Case cases[] = {
        {"XDG_CONFIG_HOME", support::os::configHome, "/home/player/.config"},
        {"XDG_DATA_HOME", support::os::dataHome, "/home/player/.local/share"},
        {"XDG_STATE_HOME", support::os::stateHome, "/home/player/.local/state"},
    };
    for (const Case& c : cases) {
        // Each variable is tried as an absolute path, a relative path, an empty string and unset;
        // only the absolute path replaces the fallback under HOME.
        for (auto [value, expected] :
             std::initializer_list<std::pair<std::optional<std::string>, std::string>>{
                 {"/srv/xdg", "/srv/xdg"},
                 {"relative/xdg", c.fallback},
                 {"", c.fallback},
                 {std::nullopt, c.fallback}}) {
            // A nullopt value unsets the variable for this scope.
            ScopedEnv set(c.variable, value);
            EXPECT_EQ(c.folder(), expected) << c.variable << "=" << value.value_or("(unset)");
        }
    }
    // runtimeDir reports problems through its error out-parameter; here the variable is set, and
    // its value comes back unchanged.
    ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/1000");
    std::string error;
    EXPECT_EQ(support::os::runtimeDir(error), "/run/user/1000");
}

TEST(PosixFolders, WithoutHomeTheAccountsHomeFolderServes) {
    // The account's home folder from the password database is the expected answer whenever HOME is
    // empty or unset.
    passwd* account = getpwuid(getuid());
    ASSERT_NE(account, nullptr);
    // XDG_CONFIG_HOME is removed so configHome has to build on the home folder.
    ScopedEnv noConfig("XDG_CONFIG_HOME", std::nullopt);
    for (std::optional<std::string> value :
         {std::optional<std::string>(""), std::optional<std::string>()}) {
        ScopedEnv home("HOME", value);
        EXPECT_EQ(support::os::homeDir(), account->pw_dir);
        EXPECT_EQ(support::os::configHome(), std::string(account->pw_dir) + "/.config");
    }
}

TEST(OwnedFd, ClosesOnceWhateverHoldsItLast) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    {
        support::os::OwnedFd reader(ends[0]);
        // The moved-from owner is no longer valid, so only one owner will ever close the
        // descriptor.
        support::os::OwnedFd moved(std::move(reader));
        EXPECT_FALSE(reader.valid());
        EXPECT_EQ(moved.get(), ends[0]);
        support::os::OwnedFd writer(ends[1]);
        moved = std::move(writer);  // closes the reading end
        EXPECT_FALSE(isOpen(ends[0]));
        EXPECT_TRUE(isOpen(ends[1]));
    }
    // Leaving the scope closes the writing end through moved. reader and writer no longer hold
    // anything, so no descriptor is closed twice.
    EXPECT_FALSE(isOpen(ends[1]));

    // Released, it stays open for its next owner.
    ASSERT_EQ(pipe(ends), 0);
    support::os::OwnedFd reader(ends[0]);
    // release hands the descriptor over without closing it, so destroying the temporary leaves
    // ends[1] open for writer.
    support::os::OwnedFd writer(support::os::OwnedFd(ends[1]).release());
    EXPECT_TRUE(isOpen(ends[1]));
}

// A write that a signal interrupts (its handler installed without
// SA_RESTART) goes on where it stopped: every byte arrives once.
TEST(PosixIo, WritesAllAndReadsAllAcrossSignals) {
    // sa_flags stays zero, so SA_RESTART is off: a write blocked when SIGUSR1 arrives returns
    // early instead of resuming inside the kernel.
    struct sigaction handler {};
    handler.sa_handler = [](int) {};
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGUSR1, &handler, &previous), 0);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    support::os::OwnedFd reader(ends[0]), writer(ends[1]);

    // 1 MiB of a pattern (i * 7 cut to one byte), so any lost, repeated or reordered chunk changes
    // the content.
    std::string bytes(1 << 20, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    bool written = false;
    std::thread writing([&] {
        written = support::os::writeAll(writer.get(), bytes);
        // Closing the writing end lets readAll see end of file.
        writer.reset();
    });
    // The pipe holds far less than the bytes: the writer blocks and is interrupted.
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The signal is sent to the writing thread only.
        pthread_kill(writing.native_handle(), SIGUSR1);
    }
    std::string read;
    // The limit is one past the size, so the read ends at end of file and not at the limit.
    EXPECT_TRUE(support::os::readAll(reader.get(), bytes.size() + 1, read));
    // The join comes after the read, because the writer cannot finish until the reader has drained
    // the pipe.
    writing.join();
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_TRUE(written);
    EXPECT_EQ(read.size(), bytes.size());
    EXPECT_TRUE(read == bytes);
}

TEST(PosixIo, ReadAllStopsAtItsLimitAndFailuresKeepTheirError) {
    testing_support::TempDir dir;
    testing_support::writeFile(dir.file("ten"), "0123456789");
    support::os::OwnedFd file(open(dir.file("ten").c_str(), O_RDONLY | O_CLOEXEC));
    std::string head, rest;
    // A limit of 4 stops after four bytes and leaves the file position there, so the next call
    // goes on from '4'.
    EXPECT_TRUE(support::os::readAll(file.get(), 4, head));
    EXPECT_TRUE(support::os::readAll(file.get(), 100, rest));
    EXPECT_EQ(head, "0123");
    EXPECT_EQ(rest, "456789");

    std::string nothing;
    // -1 is never a valid descriptor, so the read fails with EBADF.
    EXPECT_FALSE(support::os::readAll(-1, 10, nothing));
    // errorText appends the text of the current errno to its prefix, so it must run before
    // anything else changes errno.
    EXPECT_EQ(support::os::errorText("cannot read key"), "cannot read key: Bad file descriptor");
    EXPECT_FALSE(support::os::writeAll(-1, "x"));
    // writeAll leaves errno as the failed write set it.
    EXPECT_EQ(errno, EBADF);
}
