// Child processes on Windows: CreateProcessW with arguments, environment
// block, working directory and hidden window; the session start; the update
// script; ShellExecuteW and the system browser. The programs started are
// copies of the test helper (helper_program.cpp) in folders with non-ASCII
// names.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "handlers/registry.hpp"
#include "handlers/session_start.hpp"
#include "handlers/shell_execute.hpp"
#include "platform/browser_open/browser_open.hpp"
#include "platform/machine_ids/tool_output_windows.hpp"
#include "platform/paths/paths.hpp"
#include "platform/process/process.hpp"
#include "platform/self_update/self_update.hpp"
#include "support/hash.hpp"
#include "support/json.hpp"
#include "support/os/wide_windows.hpp"
#include "support/text.hpp"
#include "support/utf8_path.hpp"
#include "testlib/stderr_capture.hpp"
#include "testlib/test_support.hpp"

using testing_support::ScopedEnv;
using testing_support::TempDir;

namespace {

constexpr auto kWait = std::chrono::seconds(20);

// A copy of the helper named `name` in `folder` (created when missing).
std::string helperAs(const std::string& folder, const std::string& name) {
    std::filesystem::create_directories(support::utf8Path(folder));
    std::string target = folder + "\\" + name;
    std::filesystem::copy_file(
        support::utf8Path(platform::executableDir() + "\\halvora_test_helper.exe"),
        support::utf8Path(target), std::filesystem::copy_options::overwrite_existing);
    return target;
}

// The names in `folder`, for a failure message.
std::string listing(const std::string& folder) {
    std::string names = "in " + folder + ":";
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(support::utf8Path(folder), error)) {
        names += " " + support::utf8Text(entry.path().filename());
    }
    return names;
}

// Waits for the helper's report in `path` and reads it.
support::Json waitForReport(const std::string& path) {
    bool arrived = testing_support::waitUntil(
        [&] { return std::filesystem::exists(support::utf8Path(path)); }, kWait);
    if (!arrived) return nullptr;
    auto parsed = support::parseJson(testing_support::readFile(path));
    return parsed ? *parsed : nullptr;
}

std::vector<std::string> environmentOf(const support::Json& report) {
    return report.is_null() ? std::vector<std::string>{}
                            : report["environment"].get<std::vector<std::string>>();
}

platform::ProcessSpec programAt(const std::string& program, const std::string& folder = "") {
    platform::ProcessSpec spec;
    spec.program = program;
    spec.workingDirectory = folder;
    return spec;
}

// The entries without those Wine adds to every process it starts.
std::vector<std::string> withoutWineEntries(std::vector<std::string> entries) {
    std::erase_if(entries, [](const std::string& entry) {
        return entry.starts_with("WINE") || entry.starts_with("SystemDrive=") ||
               entry.starts_with("SystemRoot=");
    });
    return entries;
}

// The value of the variable `name` (compared without regard to case).
std::string valueOf(const std::vector<std::string>& entries, const std::string& name) {
    for (const std::string& entry : entries) {
        if (support::equalsIgnoreCase(entry.substr(0, entry.find('=')), name)) {
            return entry.substr(entry.find('=') + 1);
        }
    }
    return "(none)";
}

bool holds(const std::vector<std::string>& entries, const std::string& entry) {
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

// A game folder named `name` holding the helper as the game's launcher,
// which reports its start to `report`.
struct GameFolder {
    explicit GameFolder(const std::string& name) : game(dir.file(name)) {
        helperAs(game, "DuskvaleLauncher.exe");
    }
    TempDir dir;
    std::string game;
    std::string report = dir.file("report.json");
    ScopedEnv reportTo{"HALVORA_HELPER_REPORT", report};
};

// Runs the body with `folder` as the process's working directory.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::string& folder) : old_(platform::workingDir()) {
        SetCurrentDirectoryW(support::os::widen(folder).c_str());
    }
    ~WorkingDirectory() { SetCurrentDirectoryW(support::os::widen(old_).c_str()); }

private:
    std::string old_;
};

}  // namespace

TEST(WindowsProcess, StartsWithArgumentsEnvironmentFolderAndHiddenWindow) {
    TempDir dir;
    std::string folder = dir.file("Spi\xc3\xa9l f\xc3\xbcr \xe5\x85\xa8");  // "Spiél für 全"
    std::string program = helperAs(folder, "Reporter.exe");
    std::string report = dir.file("report.json");

    platform::ProcessSpec spec;
    spec.program = program;
    spec.args = {"gf", "", "two words", R"(say "hi")", R"(C:\my dir\)", "caf\xc3\xa9"};
    // Unsorted, with names differing only in case: the later entry wins and
    // the block reaches the child sorted without regard to case.
    spec.environment =
        platform::mergeEnvironment({"ZETA=last", "HALVORA_HELPER_REPORT=" + report, "alpha=old",
                                    "SystemRoot=C:\\windows", "Mid=caf\xc3\xa9", "ALPHA=new"});
    spec.workingDirectory = folder;
    spec.hideWindow = true;
    auto pid = platform::startProcess(spec);
    ASSERT_TRUE(pid) << pid.error();
    EXPECT_GT(*pid, 0);

    support::Json got = waitForReport(report);
    ASSERT_FALSE(got.is_null());
    EXPECT_EQ(got["arguments"], support::Json(spec.args));
    EXPECT_EQ(got["workingDirectory"], folder);
    EXPECT_EQ(got["hidden"], true);
    std::vector<std::string> expected = {"ALPHA=new", "HALVORA_HELPER_REPORT=" + report,
                                         "Mid=caf\xc3\xa9", "ZETA=last"};
    EXPECT_EQ(withoutWineEntries(environmentOf(got)), expected);
}

TEST(WindowsProcess, FailuresToStartAreReported) {
    TempDir dir;
    auto missing = platform::startProcess(programAt(dir.file("missing.exe")));
    EXPECT_FALSE(missing);
    std::string program = helperAs(dir.path(), "Reporter.exe");
    auto noFolder = platform::startProcess(programAt(program, dir.file("no-such")));
    EXPECT_FALSE(noFolder);
    EXPECT_NE(noFolder.error().find("Reporter.exe"), std::string::npos) << noFolder.error();
}

// The game's launcher gets the session through its environment and the
// uninstall key under HKEY_LOCAL_MACHINE; the launcher's own environment stays.
TEST(WindowsProcess, SessionStartHandsTheSessionToTheGame) {
    GameFolder folder("Jeu \xc3\xa9t\xc3\xa9");
    const std::string& game = folder.game;
    const std::string& report = folder.report;
    ScopedEnv inherited("_TNT_SESSION_ID", "inherited-session");

    ASSERT_TRUE(handlers::OpenDuskvale({}, "token:device", "Hero", game, 7));
    support::Json got = waitForReport(report);
    ASSERT_FALSE(got.is_null());
    EXPECT_EQ(got["arguments"], support::Json::array({"gf", "7"}));
    EXPECT_EQ(got["workingDirectory"], game);
    EXPECT_EQ(got["hidden"], true);

    std::string key = handlers::uninstallKeyPath(handlers::kApplicationGUID);
    EXPECT_EQ(key,
              "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
              "{d3b2a0c1-f0d0-4888-ae0b-1c5e1febdafb}_is1");
    auto sessionId = handlers::getRegistryValue(key, "SessionId");
    ASSERT_TRUE(sessionId) << sessionId.error();
    EXPECT_EQ(handlers::getRegistryValue(key, "InstallLocation").valueOr(""), game);
    std::vector<std::string> environment = environmentOf(got);
    for (const std::string& entry :
         {"_TNT_CLIENT_APPLICATION_ID=" + std::string(handlers::kApplicationGUID),
          "_TNT_SESSION_ID=" + *sessionId, std::string("_TNT_ENVIRONMENT=prod"),
          std::string("_TNT_LANGUAGE=cz"), std::string("__COMPAT_LAYER=ElevateCreateProcess")}) {
        EXPECT_TRUE(holds(environment, entry)) << entry;
    }
    EXPECT_FALSE(holds(environment, "_TNT_SESSION_ID=inherited-session"));
    EXPECT_STREQ(std::getenv("_TNT_SESSION_ID"), "inherited-session");
}

// A pipe whose name another process holds cannot be told apart under Wine,
// which ignores FILE_FLAG_FIRST_PIPE_INSTANCE: the listener's failure is
// injected. Nothing of the session is written and the game is not started.
TEST(WindowsProcess, APipeThatIsNotOursStartsNoGame) {
    GameFolder folder("game");
    const std::string& game = folder.game;
    std::string key = handlers::uninstallKeyPath(handlers::kApplicationGUID);
    std::string before = handlers::getRegistryValue(key, "SessionId").valueOr("");

    testing_support::StderrCapture log;
    auto started = handlers::OpenDuskvale(
        {}, "token:device", "Hero", game, 1,
        [](std::stop_token) -> Result<void> { return fail("create pipe: Access is denied"); });
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(),
              "the game's connection to the launcher cannot be opened: create pipe: Access is "
              "denied");
    std::string text = log.text();
    EXPECT_EQ(text.find("[Launcher] Generated Session ID"), std::string::npos) << text;
    EXPECT_EQ(text.find("[Launcher] Executing"), std::string::npos) << text;
    EXPECT_EQ(handlers::getRegistryValue(key, "SessionId").valueOr(""), before);
    EXPECT_FALSE(std::filesystem::exists(support::utf8Path(folder.report)));
}

// "update.bat" swaps the executables and starts the new launcher. Wine has no
// timeout.exe (a stand-in comes right after the system folder on the PATH),
// and its cmd never sets
// ERRORLEVEL after a move, so the retry loop is not exercised here: the old
// executable is not running, and the first move succeeds. The folder's name
// reaches the script through its environment; a "%" in it is left to the
// unit test of the script's text, as Wine's cmd, unlike Windows', expands the
// value of a variable once more.
TEST(WindowsUpdate, ScriptReplacesTheLauncherAndStartsIt) {
    TempDir dir;
    std::string tools = dir.file("tools");
    helperAs(tools, "timeout.exe");
    std::string folder = dir.file("Halvora \xc3\xa9\xe5\x85\xa8");
    std::filesystem::create_directories(support::utf8Path(folder));
    std::string launcher = folder + "\\Launcher.exe";
    testing_support::writeFile(launcher, "the old launcher");
    helperAs(folder, "HalvoraLauncher_new.exe");
    std::string newContent = testing_support::readFile(folder + "\\HalvoraLauncher_new.exe");
    std::string report = dir.file("report.json");

    const char* inherited = std::getenv("PATH");
    std::string searchedPath = tools + ";" + (inherited != nullptr ? inherited : "");
    ScopedEnv searched("PATH", searchedPath);
    ScopedEnv reportTo("HALVORA_HELPER_REPORT", report);
    ScopedEnv cleared("HALVORA_CLEARED", "yes");
    WorkingDirectory inFolder(folder);
    auto started = platform::startUpdateScript(
        "HalvoraLauncher_new.exe", support::sha256Hex(newContent), launcher, {"HALVORA_CLEARED"});
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(testing_support::readFile(folder + "\\update.bat"),
              platform::batchUpdateScript("HalvoraLauncher_new.exe", launcher));

    support::Json got = waitForReport(report);
    ASSERT_FALSE(got.is_null());
    EXPECT_EQ(got["program"], launcher);
    EXPECT_EQ(testing_support::readFile(launcher), newContent);
    EXPECT_FALSE(std::filesystem::exists(support::utf8Path(folder + "\\HalvoraLauncher_new.exe")));
    EXPECT_FALSE(holds(environmentOf(got), "HALVORA_CLEARED=yes"));
    // cmd finds "timeout" in the system folder before any folder of the user's.
    EXPECT_TRUE(holds(environmentOf(got), "NoDefaultCurrentDirectoryInExePath=1"));
    EXPECT_EQ(valueOf(environmentOf(got), "PATH"),
              support::os::systemFolder() + ";" + searchedPath);
    EXPECT_TRUE(testing_support::waitUntil(
        [&] { return !std::filesystem::exists(support::utf8Path(folder + "\\update.bat")); },
        kWait));
}

// The elevated launcher runs the system's wmic: a wmic.exe beside the
// launcher or in the working folder never runs in its place.
TEST(WindowsTools, APlantedWmicIsNotRun) {
    TempDir dir;
    std::string report = dir.file("report.json");
    ScopedEnv reportTo("HALVORA_HELPER_REPORT", report);
    std::string beside = helperAs(platform::executableDir(), "wmic.exe");
    helperAs(dir.path(), "wmic.exe");
    Result<std::string> printed = fail("not run");
    {
        WorkingDirectory inFolder(dir.path());
        printed = platform::wmicOutput({"diskdrive", "get", "serialnumber"});
    }
    std::filesystem::remove(support::utf8Path(beside));
    ASSERT_TRUE(printed) << printed.error();
    EXPECT_NE(printed->find("SerialNumber"), std::string::npos) << *printed;
    EXPECT_FALSE(std::filesystem::exists(support::utf8Path(report))) << "a planted wmic ran";
}

// A tool gets its standard streams and no other handle of the launcher's
// (such as the single-instance socket). The probe writes to a pipe's handle
// by its number; a child started to inherit everything shows that it can.
TEST(WindowsTools, AToolInheritsOnlyItsStandardStreams) {
    TempDir dir;
    std::string prober = helperAs(dir.path(), "Prober.exe");
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    support::os::OwnedHandle readEnd, writeEnd;
    ASSERT_TRUE(CreatePipe(&readEnd.handle, &writeEnd.handle, &inheritable, 0));
    std::string number = std::to_string(reinterpret_cast<uintptr_t>(writeEnd.handle));
    auto arrived = [&] {
        DWORD bytes = 0;
        PeekNamedPipe(readEnd.handle, nullptr, 0, nullptr, &bytes, nullptr);
        return bytes;
    };

    std::wstring commandLine =
        support::os::widen(platform::windowsCommandLine(prober, {"write-to", number}));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION control{};
    ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                               CREATE_NO_WINDOW, nullptr, nullptr, &startup, &control));
    WaitForSingleObject(control.hProcess, 20000);
    CloseHandle(control.hProcess);
    CloseHandle(control.hThread);
    ASSERT_EQ(arrived(), 6u) << "the probe reaches an inherited handle";
    char drained[6];
    DWORD got = 0;
    ReadFile(readEnd.handle, drained, sizeof drained, &got, nullptr);

    auto printed = platform::runToolOutput(prober, {"write-to", number});
    ASSERT_TRUE(printed) << printed.error();
    EXPECT_EQ(*printed, "done");
    EXPECT_EQ(arrived(), 0u) << "the tool inherited a handle besides its streams";
}

TEST(WindowsShellExecute, OpensProgramsWithParametersAndReportsTheShellsCode) {
    TempDir dir;
    std::string folder = dir.file("\xc3\xa9t\xc3\xa9");
    std::string program = helperAs(folder, "DuskConfig.exe");
    std::string report = dir.file("report.json");
    ScopedEnv reportTo("HALVORA_HELPER_REPORT", report);

    auto opened = handlers::ShellExecute(nullptr, "open", program, R"(one "two words")", folder, 1);
    ASSERT_TRUE(opened) << opened.error();
    support::Json got = waitForReport(report);
    ASSERT_FALSE(got.is_null());
    EXPECT_EQ(got["arguments"], support::Json::array({"one", "two words"}));
    EXPECT_EQ(got["workingDirectory"], folder);

    auto missing = handlers::ShellExecute(nullptr, "open", folder + "\\missing.exe", "", folder, 1);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "ShellExecute failed with code 2");
    // A file that cannot be passed goes as a null pointer: nothing to open.
    auto unpassable =
        handlers::ShellExecute(nullptr, "open", program + std::string(1, '\0'), "", folder, 1);
    ASSERT_FALSE(unpassable);
    EXPECT_EQ(unpassable.error().rfind("ShellExecute failed with code ", 0), 0u);
}

TEST(WindowsBrowser, WebAddressesGoToTheBrowserAndOthersAreRefused) {
    TempDir dir;
    std::string browser = helperAs(dir.path(), "Browser.exe");
    std::string report = dir.file("report.json");
    ScopedEnv reportTo("HALVORA_HELPER_REPORT", report);
    ScopedEnv chosen("HALVORA_BROWSER", browser);

    EXPECT_FALSE(platform::openInSystemBrowser("file:///C:/windows/win.ini"));
    EXPECT_FALSE(platform::openInSystemBrowser("C:\\windows\\notepad.exe"));
    std::string url = "https://halvora.example/a?b=c d&e=\"f\"";
    auto opened = platform::openInSystemBrowser(url);
    ASSERT_TRUE(opened) << opened.error();
    support::Json got = waitForReport(report);
    ASSERT_FALSE(got.is_null()) << listing(dir.path());
    EXPECT_EQ(got["arguments"], support::Json::array({url}));
}

// The stop action runs the system's "taskkill /F /IM name /T". Wine's taskkill
// refuses "/T", so under Wine the run fails and the process is left alone;
// on Windows it ends the process and its children.
TEST(WindowsProcess, KillProcessTreeRunsTheSystemsTaskkill) {
    TempDir dir;
    std::string sleeper = helperAs(dir.path(), "HalvoraSleeper.exe");
    auto pid = platform::startProcess(programAt(sleeper));
    ASSERT_TRUE(pid) << pid.error();
    support::os::OwnedHandle process(
        OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(*pid)));
    ASSERT_TRUE(process.valid());

    bool killed = platform::killProcessTree("HalvoraSleeper.exe");
    bool ended = WaitForSingleObject(process.handle, 5000) == WAIT_OBJECT_0;
    bool underWine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    if (underWine) {
        EXPECT_FALSE(killed);
        EXPECT_FALSE(ended);
    } else {
        EXPECT_TRUE(killed);
        EXPECT_TRUE(ended);
    }
    TerminateProcess(process.handle, 0);
}
