#pragma once
// Helpers of the Windows files of platform/ and support/: text at the API
// (the code keeps UTF-8, the API takes UTF-16), error texts, and handles that
// close themselves. Callable from any thread.
#include <windows.h>

#include <string>
#include <string_view>
#include <utility>

namespace support::os {

// UTF-16 form of UTF-8 `text`; invalid sequences become U+FFFD.
std::wstring widen(std::string_view text);
// UTF-8 form of UTF-16 `text`; unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view text);

// The system folder (System32), without a final backslash; "" when unknown.
std::string systemFolder();

// Full path of the program `name` in the system folder (System32), so that no
// copy in the working or the launcher's folder runs in its place; `name`
// alone when the folder is unknown.
std::string systemProgram(std::string_view name);

// The system's text for the error `code` (or the text of `module`'s message
// table, with the system's as the fallback), without its final full stop.
std::string errorMessage(DWORD code, HMODULE module = nullptr);
// "`what`: " followed by errorMessage(code, module).
std::string errorText(std::string_view what, DWORD code, HMODULE module = nullptr);

// Closes its handle at the end of its scope, unless released.
struct OwnedHandle {
    HANDLE handle = nullptr;
    explicit OwnedHandle(HANDLE opened = nullptr) : handle(opened) {}
    ~OwnedHandle() { reset(); }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    void reset(HANDLE next = nullptr) {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
        handle = next;
    }
    HANDLE release() { return std::exchange(handle, nullptr); }
    bool valid() const { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
};

}  // namespace support::os
