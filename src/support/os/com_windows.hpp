#pragma once
// COM on the calling thread for the length of a scope. Windows only.
#include <windows.h>
// windows.h first: objbase.h needs its types.
#include <objbase.h>

namespace support::os {

// Initialises COM on this thread with `model` (COINIT_APARTMENTTHREADED or
// COINIT_MULTITHREADED, with any COINIT_ flags) and undoes it at the end of
// the scope. A thread whose COM already runs in the other model keeps it:
// COM is usable there too, and nothing is undone.
class ComScope {
public:
    explicit ComScope(DWORD model);
    ~ComScope();
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

    // Whether COM can be used on this thread in the scope.
    bool ready() const { return ready_; }

private:
    bool ready_ = false;
    bool owned_ = false;  // this scope's initialisation, to be undone
};

// For calls into the shell (ShellExecuteW), which may hand the work to shell
// extensions: a single-threaded apartment without OLE1 DDE.
inline constexpr DWORD kShellApartment = COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE;

}  // namespace support::os
