#pragma once
// Process creation shared by the Windows files of platform/. Windows only;
// any thread.
#include <windows.h>

#include "platform/process/process.hpp"
#include "support/result.hpp"

namespace platform::detail {

// The standard streams a child gets: inheritable handles of this process, or
// null for a stream it goes without.
struct ChildStreams {
    HANDLE input = nullptr;
    HANDLE output = nullptr;
    HANDLE error = nullptr;
};

// Creates the process of `spec` with the creation `flags`, handing it the
// handles of `streams` as its standard streams; it inherits no other handle
// of this process. A program named without a folder is looked up as
// CreateProcessW does (its own folder first): give system tools their full
// path. The process and thread handles are the caller's to close.
Result<PROCESS_INFORMATION> createProcess(const ProcessSpec& spec, DWORD flags,
                                          const ChildStreams& streams);

}  // namespace platform::detail
