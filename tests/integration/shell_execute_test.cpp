/*
 * Runs handlers::ShellExecute against a small /bin/sh script that records its own arguments. The
 * failure test checks that each refused call reports its shell code in the error text. The success
 * test checks that the parameter string is split into separate arguments and that the program runs
 * in the chosen working directory.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "handlers/shell_execute.hpp"
#include "testlib/test_support.hpp"

using testing_support::TempDir;

namespace {

// A program that writes its arguments, one a line, into "args" of its working directory.
std::string argumentRecorder(const TempDir& dir) {
    std::string program = dir.file("record.sh");
    // The redirect to a relative "args" puts the file in whatever working directory the program
    // got, so where the file appears shows which directory was used.
    testing_support::writeFile(program, "#!/bin/sh\nprintf '%s\\n' \"$@\" > args\n");
    // The script needs the execute bit, or even the "open" cases would fail before it runs.
    std::filesystem::permissions(program, std::filesystem::perms(0755));
    return program;
}

}  // namespace

// An unknown verb gives code 31. A missing file, an empty name, or a name cut by an embedded NUL
// gives code 2. A missing working directory gives code 3.
TEST(ShellExecute, FailuresCarryTheShellsCode) {
    TempDir dir;
    std::string program = argumentRecorder(dir);
    struct Case {
        std::string verb, file, directory, error;
    };
    const Case cases[] = {
        {"edit", program, dir.path(), "ShellExecute failed with code 31"},
        {"open", dir.file("missing.exe"), dir.path(), "ShellExecute failed with code 2"},
        {"open", "", dir.path(), "ShellExecute failed with code 2"},
        {"open", program + std::string(1, '\0'), dir.path(), "ShellExecute failed with code 2"},
        {"open", program, dir.file("no-such-folder"), "ShellExecute failed with code 3"},
    };
    for (const Case& c : cases) {
        // Every call passes empty parameters, so only the verb, file or directory decides the
        // failure.
        auto opened = handlers::ShellExecute(nullptr, c.verb, c.file, "", c.directory, 1);
        ASSERT_FALSE(opened) << c.verb << " " << c.file;
        EXPECT_EQ(opened.error(), c.error);
    }
}

TEST(ShellExecute, OpenRunsTheProgramWithSplitParametersInTheDirectory) {
    TempDir dir, work;
    std::string program = argumentRecorder(dir);
    // A verb that cannot be passed on is the default verb, which opens.
    std::string unpassable("op\0en", 5);
    // The quotes group "two words" into one argument, and the double space adds no empty argument.
    ASSERT_TRUE(handlers::ShellExecute(nullptr, unpassable, program, R"(one "two words"  three)",
                                       work.path(), 1));
    // The program may still be running when ShellExecute returns, so the test polls until the file
    // holds exactly three lines.
    EXPECT_TRUE(testing_support::waitUntil(
        [&] { return testing_support::readFile(work.file("args")) == "one\ntwo words\nthree\n"; },
        std::chrono::seconds(5)))
        << testing_support::readFile(work.file("args"));
}
