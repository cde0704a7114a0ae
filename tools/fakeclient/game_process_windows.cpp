/*
 * Windows process work. CreateProcessW starts the client, which gets argv[0] from `name` and its
 * image from `program`. The caller then waits on its process handle. Idling sleeps for ever, and
 * the parent-of mode is refused with status 2.
 */
#include <windows.h>

#include <iostream>

#include "game_process.hpp"
#include "platform/process/process.hpp"
#include "support/os/wide_windows.hpp"

namespace fakeclient {

// The client inherits this process's environment, as the game's launcher's would.
Result<void> runAndWait(const std::string& program, const std::string& name,
                        const std::function<void(long pid)>& started) {
    // CreateProcessW may write into the command line, so it is kept in a mutable wstring and
    // passed through data().
    std::wstring commandLine = support::os::widen(platform::windowsCommandLine(name, {}));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // No handles are inherited, and the nullptr environment and working folder make the child use
    // this process's own.
    if (!CreateProcessW(support::os::widen(program).c_str(), commandLine.data(), nullptr, nullptr,
                        FALSE, 0, nullptr, nullptr, &startup, &process)) {
        return fail(support::os::errorText("cannot start " + program, GetLastError()));
    }
    // The thread handle is not needed, so it is closed at once; the process handle stays open for
    // the wait.
    CloseHandle(process.hThread);
    started(static_cast<long>(process.dwProcessId));
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hProcess);
    return {};
}

long processId() {
    return static_cast<long>(GetCurrentProcessId());
}

void idle() {
    // Sleep(INFINITE) does not return; the loop only keeps the noreturn promise.
    for (;;) Sleep(INFINITE);
}

int runAsParentOf(const std::vector<std::string>&) {
    std::cerr << "[fakeclient] --parent-of is for Linux tests only" << std::endl;
    return 2;
}

}  // namespace fakeclient
