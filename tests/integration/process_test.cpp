/*
 * Integration tests for the process layer: starting a program from a ProcessSpec, killing process
 * trees by program name, opening files, and marking program files executable. Each test builds its
 * fixtures in a TempDir, mostly small shell scripts that write what they see into a file. The test
 * then polls that file with waitUntil, because the started processes run on their own schedule.
 * The helpers read /proc to tell a live process from a zombie, to get the name a pid runs as, and
 * to collect the pids a script records.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "platform/files/file_open.hpp"
#include "platform/process/process.hpp"
#include "testlib/test_support.hpp"

using namespace std::chrono_literals;
using testing_support::ChildProcess;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::waitUntil;
using testing_support::writeFile;
namespace fs = std::filesystem;

namespace {

void writeScript(const std::string& path, const std::string& body) {
    writeFile(path, "#!/bin/sh\n" + body);
    // exec needs the execute bit; the #! line alone does not make the file runnable.
    fs::permissions(path, fs::perms(0755));
}

bool alive(pid_t pid) {
    // A zombie still answers kill(0); look at its state instead.
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    // In /proc/<pid>/stat the state letter comes two characters after the ')' that closes the
    // command name, e.g. "1234 (sleep) S 1 ..." gives 'S'. rfind is used because the name itself
    // may contain ')'. A read with no ')' counts as not alive.
    size_t close = stat.rfind(')');
    return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z';
}

// The file name of the program a process runs as (argv[0]), "" once it is gone.
std::string programName(pid_t pid) {
    std::string cmdline = readFile("/proc/" + std::to_string(pid) + "/cmdline");
    // cmdline separates arguments with NUL bytes, so the text before the first one is argv[0].
    std::string first = cmdline.substr(0, cmdline.find('\0'));
    // Both '/' and '\' count as separators, so "C:\Games\X.EXE" gives "X.EXE". With no separator,
    // find_last_of returns npos, npos + 1 wraps to 0, and the whole string is kept.
    return first.substr(first.find_last_of("/\\") + 1);
}

// Process ids written, one per line, by a script into `file`.
std::vector<pid_t> pidsIn(const std::string& file) {
    std::vector<pid_t> pids;
    std::istringstream lines(readFile(file));
    // Stops at the end of the text or at the first token that does not parse as a number.
    for (pid_t pid; lines >> pid;) pids.push_back(pid);
    return pids;
}

}  // namespace

TEST(Process, StartsWithArgumentsEnvironmentAndFolderAndReturnsItsPid) {
    TempDir dir;
    fs::create_directory(dir.file("work"));
    // The script records its own pid, its working directory, the two arguments joined by '|', how
    // many environment entries match _tnt_session_id ignoring case, and the upper-case variable's
    // value.
    writeScript(dir.file("report.sh"),
                "echo $$ > \"$OUT\"\npwd >> \"$OUT\"\necho \"$1|$2\" >> \"$OUT\"\n"
                "env | grep -ic '^_tnt_session_id=' >> \"$OUT\"\necho \"$_TNT_SESSION_ID\" >> "
                "\"$OUT\"\n");
    platform::ProcessSpec spec;
    spec.program = dir.file("report.sh");
    spec.args = {"gf", "two words"};
    spec.environment =
        platform::mergeEnvironment({"OUT=" + dir.file("out"), "_tnt_session_id=inherited",
                                    "PATH=/usr/bin:/bin", "_TNT_SESSION_ID=new"});
    spec.workingDirectory = dir.file("work");
    auto pid = platform::startProcess(spec);
    ASSERT_TRUE(pid.ok()) << pid.error();
    // Waits for the last line because the script appends in several steps, and an earlier read
    // could see only part of the output.
    ASSERT_TRUE(
        waitUntil([&] { return readFile(dir.file("out")).find("new\n") != std::string::npos; }, 5s))
        << readFile(dir.file("out"));
    // The pid line shows startProcess returns the script's own pid, and "two words" arrives as one
    // argument. The count 1 with value "new" shows mergeEnvironment keeps a single entry for names
    // that differ only in case, and that entry is the later one.
    EXPECT_EQ(readFile(dir.file("out")),
              std::to_string(*pid) + "\n" + dir.file("work") + "\ngf|two words\n1\nnew\n");
}

TEST(Process, MissingProgramOrFolderFailsToStart) {
    TempDir dir;
    writeScript(dir.file("ok.sh"), "exit 0\n");
    // Positional fields are program, args, environment, working directory; both bad specs must be
    // reported by startProcess's own result.
    platform::ProcessSpec missing{dir.file("DuskvaleLauncher.exe"), {}, std::nullopt, ""};
    EXPECT_FALSE(platform::startProcess(missing).ok());
    platform::ProcessSpec badFolder{dir.file("ok.sh"), {}, std::nullopt, dir.file("nowhere")};
    EXPECT_FALSE(platform::startProcess(badFolder).ok());
}

TEST(Process, KillTreeEndsMatchesAndDescendantsOnly) {
    TempDir dir;
    // The launcher starts the client, appends its pid, then starts a subshell that appends its
    // inner sleep's pid, and appends the subshell's pid. The client's pid is therefore always
    // first; the order of the other two can vary.
    fs::copy_file("/bin/sleep", dir.file("DuskvaleClientX.exe"));
    // The game's launcher as a script: it starts the client, and a plain
    // "sleep" grandchild under a subshell, then waits.
    writeScript(dir.file("DuskvaleLauncher.exe"),
                "\"$(dirname \"$0\")/DuskvaleClientX.exe\" 300 &\necho $! >> \"$1\"\n"
                "( sleep 300 & echo $! >> \"$1\"; wait ) &\necho $! >> \"$1\"\nwait\n");
    ChildProcess launcher({dir.file("DuskvaleLauncher.exe"), dir.file("pids")});
    // The bystander shares the grandchild's name "sleep" but is not in the tree, so it must
    // survive. windowsStyle checks that matching ignores case and a backslash path in argv[0].
    ChildProcess bystander({"sleep", "300"});
    // A client whose argv[0] is a Windows path, as under a compatibility layer.
    ChildProcess windowsStyle({"bash", "-c", "exec -a 'C:\\Games\\DUSKVALECLIENTX.EXE' sleep 300"});
    ASSERT_TRUE(waitUntil([&] { return pidsIn(dir.file("pids")).size() == 3; }, 5s));
    std::vector<pid_t> tree = pidsIn(dir.file("pids"));
    // A forked child runs as its parent until its exec: wait for the names to match on.
    ASSERT_TRUE(waitUntil([&] { return programName(tree[0]) == "DuskvaleClientX.exe"; }, 5s));
    ASSERT_TRUE(waitUntil(
        [&] {
            return std::any_of(tree.begin(), tree.end(),
                               [](pid_t pid) { return programName(pid) == "sleep"; });
        },
        5s));
    ASSERT_TRUE(
        waitUntil([&] { return programName(windowsStyle.pid()) == "DUSKVALECLIENTX.EXE"; }, 5s));

    // Killing by the client's name ends both the client and the upper-case copy, but not the
    // launcher above them: kills never reach upward to parents.
    EXPECT_TRUE(platform::killProcessTree("DuskvaleClientX.exe"));
    EXPECT_TRUE(waitUntil([&] { return !alive(tree[0]) && !windowsStyle.running(); }, 5s));
    EXPECT_TRUE(launcher.running());

    // Ending the launcher also ends every pid it recorded, including the plain sleep that no name
    // match would reach. Afterwards nothing matches, so a second call returns false.
    EXPECT_TRUE(platform::killProcessTree("DuskvaleLauncher.exe"));
    EXPECT_TRUE(waitUntil([&] { return !launcher.running(); }, 5s));
    for (pid_t pid : tree) EXPECT_TRUE(waitUntil([&] { return !alive(pid); }, 5s)) << pid;
    EXPECT_TRUE(bystander.running());
    EXPECT_FALSE(platform::killProcessTree("DuskvaleLauncher.exe"));
}

TEST(Process, KillTreeNeverEndsTheCaller) {
    // The child gives itself a thread name no other process uses, then asks killProcessTree to end
    // that name. Exit 0 means the call returned false; exit 2 means it counted itself as a match.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        prctl(PR_SET_NAME, "hlv-self-kill");
        _exit(platform::killProcessTree("hlv-self-kill") ? 2 : 0);
    }
    int status = 0;
    // WUNTRACED lets the parent also see a stopped child. A stopped child is SIGKILLed and reaped
    // so it does not outlive the test.
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    if (WIFSTOPPED(status)) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    ASSERT_TRUE(WIFEXITED(status)) << "the caller was stopped or killed";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the caller counted as a match";
}

TEST(Process, OpenFileRunsProgramsAndHandsOtherFilesToTheOpener) {
    TempDir dir, bin;
    // With PATH holding only bin, the opener found is the stub script. Each script writes its
    // argument count, first argument and working directory.
    testing_support::ScopedEnv path("PATH", bin.path());
    writeScript(bin.file("xdg-open"), "echo \"$#:$1:$(pwd)\" > " + dir.file("opened") + "\n");
    writeScript(dir.file("DuskConfig.exe"), "echo \"$#:$1:$(pwd)\" > " + dir.file("ran") + "\n");
    writeFile(dir.file("notes.txt"), "text");
    fs::create_directory(dir.file("work"));

    // A runnable file is started directly. "a b; c" arrives whole as one argument, so no shell
    // splits it, and the program runs in the given folder.
    ASSERT_TRUE(platform::openFile(dir.file("DuskConfig.exe"), {"a b; c"}, dir.file("work")).ok());
    EXPECT_TRUE(waitUntil([&] { return !readFile(dir.file("ran")).empty(); }, 5s));
    EXPECT_EQ(readFile(dir.file("ran")), "1:a b; c:" + dir.file("work") + "\n");

    ASSERT_TRUE(platform::openFile(dir.file("notes.txt"), {"ignored"}, "").ok());
    EXPECT_TRUE(waitUntil([&] { return !readFile(dir.file("opened")).empty(); }, 5s));
    // A data file goes to the opener with its path as the only argument, and the extra argument is
    // dropped. Only the prefix is compared because the opener's working directory is not set.
    EXPECT_EQ(readFile(dir.file("opened")).substr(0, 2 + dir.file("notes.txt").size()),
              "1:" + dir.file("notes.txt"));

    EXPECT_FALSE(platform::openFile(dir.file("missing.exe"), {}, "").ok());
    EXPECT_FALSE(platform::openFile("", {}, "").ok());
    fs::remove(bin.file("xdg-open"));
    // With the stub removed and PATH still limited to bin, no opener can be found.
    EXPECT_FALSE(platform::openFile(dir.file("notes.txt"), {}, "").ok()) << "no opener installed";
}

TEST(Process, ProgramFilesGetTheExecuteBit) {
    TempDir dir;
    std::string elf = readFile("/bin/true");
    struct Case {
        const char* name;
        std::string content;
        fs::perms before, after;
        bool program;
    } cases[] = {
        {"client", elf, fs::perms(0640), fs::perms(0750), true},
        {"start.sh", "#!/bin/sh\nexit 0\n", fs::perms(0644), fs::perms(0755), true},
        {"data.pak",
         "\x7f"
         "EL",
         fs::perms(0644), fs::perms(0644), false},
        {"readme", "# not a script", fs::perms(0644), fs::perms(0644), false},
        {"empty", "", fs::perms(0600), fs::perms(0600), false},
    };
    for (const Case& c : cases) {
        writeFile(dir.file(c.name), c.content);
        fs::permissions(dir.file(c.name), c.before);
        auto marked = platform::markExecutableIfProgram(dir.file(c.name));
        ASSERT_TRUE(marked.ok()) << c.name << ": " << marked.error();
        EXPECT_EQ(*marked, c.program) << c.name;
        EXPECT_EQ(fs::status(dir.file(c.name)).permissions(), c.after) << c.name;
    }
    ChildProcess marked({dir.file("client")});
    // Running the marked binary shows the new mode is enough to exec it.
    EXPECT_EQ(marked.wait(5s), 0) << "the marked program runs";
    EXPECT_FALSE(platform::markExecutableIfProgram(dir.file("missing")).ok());
    fs::create_directory(dir.file("folder"));
    // valueOr(true) turns an error into true, so this passes only if a directory gives an ok
    // result of false, while a missing path is an error.
    EXPECT_FALSE(platform::markExecutableIfProgram(dir.file("folder")).valueOr(true));
}
