#pragma once
// Text at the Windows API: the code keeps UTF-8, the API takes UTF-16.
// For the Windows files of platform/ and support/. Callable from any thread.
#include <windows.h>

#include <string>
#include <string_view>

namespace platform::windows {

// UTF-16 form of UTF-8 `text`; invalid sequences become U+FFFD.
std::wstring widen(std::string_view text);
// UTF-8 form of UTF-16 `text`; unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view text);

// "`what`: " followed by the system's text for the error `code`.
std::string errorText(std::string_view what, DWORD code);

}  // namespace platform::windows
