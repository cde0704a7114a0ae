/*
 * Runs a tool with its standard output on an anonymous pipe and its other streams on NUL, drains
 * the pipe on a second thread while waiting for the process with a time limit, then checks the
 * exit status. wmicOutput chains wmicProgram, runToolOutput and textFromToolOutput.
 */
#include "platform/machine_ids/tool_output_windows.hpp"

#include <windows.h>

#include <thread>

#include "platform/machine_ids/wmic_output.hpp"
#include "platform/process/process_windows.hpp"
#include "support/os/wide_windows.hpp"

namespace platform {

using support::os::errorText;
using support::os::OwnedHandle;
using support::os::systemProgram;
using support::os::widen;

Result<std::string> runToolOutput(const std::string& program, const std::vector<std::string>& args,
                                  unsigned timeoutMs) {
    // Inheritable, so the child receives the pipe's write end and NUL.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    OwnedHandle readEnd, writeEnd;
    if (!CreatePipe(&readEnd.handle, &writeEnd.handle, &inherit, 0)) {
        return fail(errorText("cannot create a pipe", GetLastError()));
    }
    // The read end stays out of the child: only this process reads it.
    SetHandleInformation(readEnd.handle, HANDLE_FLAG_INHERIT, 0);
    OwnedHandle nul{CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                                nullptr)};

    ProcessSpec spec;
    spec.program = program;
    spec.args = args;
    auto started =
        detail::createProcess(spec, CREATE_NO_WINDOW, {nul.handle, writeEnd.handle, nul.handle});
    if (!started) return fail(started.error());
    OwnedHandle processHandle{started->hProcess}, threadHandle{started->hThread};
    // Only the child holds the write end now, so the pipe ends with the child.
    writeEnd.reset();

    // Read on a thread of its own, so a tool that hangs cannot hold this one
    // past the time limit; ending the tool ends the read.
    std::string output;
    // The thread reads through the raw handle; readEnd keeps it open until after the join below.
    std::thread reader([&output, pipe = readEnd.handle] {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            output.append(buffer, got);
        }
    });
    // A wait that fails counts as not ended, just like a timeout.
    bool ended = WaitForSingleObject(processHandle.handle, timeoutMs) == WAIT_OBJECT_0;
    // Ending the tool closes its write end, which ends ReadFile in the reader, so the join
    // returns.
    if (!ended) TerminateProcess(processHandle.handle, 1);
    reader.join();
    if (!ended) return fail(program + " did not end in time");
    // Starts at 1 so that a failed GetExitCodeProcess still reads as a failure.
    DWORD status = 1;
    GetExitCodeProcess(processHandle.handle, &status);
    if (status != 0) return fail(program + " ended with status " + std::to_string(status));
    return output;
}

std::string wmicProgram() {
    std::string inWbem = systemProgram("wbem\\WMIC.exe");
    DWORD attributes = GetFileAttributesW(widen(inWbem).c_str());
    // Takes the wbem copy only when it exists and is a file, not a folder of that name.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return inWbem;
    }
    return systemProgram("wmic.exe");
}

Result<std::string> wmicOutput(const std::vector<std::string>& args) {
    auto output = runToolOutput(wmicProgram(), args);
    if (!output) return fail(output.error());
    return textFromToolOutput(*output);
}

}  // namespace platform
