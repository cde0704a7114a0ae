// The desktop's opener hands what it opens to the desktop's own shell, so the
// program it starts is the shell's child and not the (elevated) launcher's.
// Which way it went shows in the log and in the started program's parent.
#include <windows.h>
// windows.h first.
#include <exdisp.h>
#include <gtest/gtest.h>
#include <tlhelp32.h>

#include <filesystem>

#include "platform/browser_open/browser_open.hpp"
#include "platform/paths/paths.hpp"
#include "support/os/wide_windows.hpp"
#include "support/utf8_path.hpp"
#include "testlib/stderr_capture.hpp"
#include "testlib/test_support.hpp"

using namespace std::chrono_literals;

namespace {

// The process running an executable named `name`, as the system lists it.
std::optional<PROCESSENTRY32W> processNamed(const std::wstring& name) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    std::optional<PROCESSENTRY32W> found;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !found;
         more = Process32NextW(snapshot, &entry)) {
        if (_wcsicmp(entry.szExeFile, name.c_str()) == 0) found = entry;
    }
    CloseHandle(snapshot);
    return found;
}

// Whether the desktop's shell answers for its windows. Wine starts its desktop
// shell with the first window and registers them a moment later; Windows'
// Explorer is there from log-on.
bool desktopShellAnswers() {
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IShellWindows* windows = nullptr;
    bool answers =
        SUCCEEDED(CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER,
                                   IID_IShellWindows, reinterpret_cast<void**>(&windows)));
    if (windows != nullptr) windows->Release();
    if (SUCCEEDED(com)) CoUninitialize();
    return answers;
}

}  // namespace

// Without the desktop's shell (Wine's, when its desktop started before the
// prefix was ready, does not offer its windows) the launcher opens it itself
// and says so.
TEST(WindowsBrowser, OpensThroughTheDesktopShellAsItsChildElseItselfAndSaysSo) {
    testing_support::TempDir dir;
    // The test helper waits a minute under a name that holds "sleeper".
    std::string program = dir.file("DesktopSleeper.exe");
    std::filesystem::copy_file(
        support::utf8Path(platform::executableDir() + "\\halvora_test_helper.exe"),
        support::utf8Path(program));
    GetDesktopWindow();  // Wine starts its desktop shell with the desktop window
    bool desktopShell = testing_support::waitUntil(desktopShellAnswers, 5s);
    testing_support::StderrCapture log;

    ASSERT_TRUE(platform::detail::openWithDesktop(program));
    std::optional<PROCESSENTRY32W> started;
    ASSERT_TRUE(testing_support::waitUntil(
        [&] { return (started = processNamed(L"DesktopSleeper.exe")).has_value(); }, 20s));
    bool fellBack = log.text().find("with the launcher's own rights") != std::string::npos;
    EXPECT_EQ(fellBack, !desktopShell) << log.text();
    EXPECT_EQ(started->th32ParentProcessID != GetCurrentProcessId(), desktopShell);

    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, started->th32ProcessID);
    TerminateProcess(process, 0);
    WaitForSingleObject(process, 10000);
    CloseHandle(process);
}
