#include "platform/machine_ids/tool_output_windows.hpp"

#include <windows.h>

#include <thread>

#include "platform/process/process.hpp"
#include "support/os/wide_windows.hpp"

namespace platform {

using support::os::errorText;
using support::os::OwnedHandle;
using support::os::widen;

Result<std::string> runToolOutput(const std::string& program, const std::vector<std::string>& args,
                                  unsigned timeoutMs) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    OwnedHandle readEnd, writeEnd;
    if (!CreatePipe(&readEnd.handle, &writeEnd.handle, &inherit, 0)) {
        return fail(errorText("cannot create a pipe", GetLastError()));
    }
    SetHandleInformation(readEnd.handle, HANDLE_FLAG_INHERIT, 0);
    OwnedHandle nul{CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                                nullptr)};

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul.handle;
    startup.hStdOutput = writeEnd.handle;
    startup.hStdError = nul.handle;
    std::wstring commandLine = widen(windowsCommandLine(program, args));
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &process)) {
        return fail(errorText("cannot start " + program, GetLastError()));
    }
    OwnedHandle processHandle{process.hProcess}, threadHandle{process.hThread};
    // Only the child holds the write end now, so the pipe ends with the child.
    writeEnd.reset();

    // Read on a thread of its own, so a tool that hangs cannot hold this one
    // past the time limit; ending the tool ends the read.
    std::string output;
    std::thread reader([&output, pipe = readEnd.handle] {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            output.append(buffer, got);
        }
    });
    bool ended = WaitForSingleObject(processHandle.handle, timeoutMs) == WAIT_OBJECT_0;
    if (!ended) TerminateProcess(processHandle.handle, 1);
    reader.join();
    if (!ended) return fail(program + " did not end in time");
    DWORD status = 1;
    GetExitCodeProcess(processHandle.handle, &status);
    if (status != 0) return fail(program + " ended with status " + std::to_string(status));
    return output;
}

}  // namespace platform
