#include "handlers/shell_execute.hpp"

#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>
// shellapi.h names ShellExecuteW "ShellExecute": this file defines its own.
#undef ShellExecute

#include <optional>

#include "support/os/com_windows.hpp"
#include "support/os/wide_windows.hpp"

namespace handlers {

namespace {

// UTF-16 of `text`, or nothing when it holds a zero character and so cannot
// be passed as a zero-terminated string.
std::optional<std::wstring> apiText(const std::string& text) {
    if (text.find('\0') != std::string::npos) return std::nullopt;
    return support::os::widen(text);
}

const wchar_t* pointer(const std::optional<std::wstring>& text) {
    return text ? text->c_str() : nullptr;
}

}  // namespace

Result<void> ShellExecute(void* window, const std::string& verb, const std::string& file,
                          const std::string& parameters, const std::string& directory, int show) {
    // The shell may hand the file to an extension, which needs COM on this thread.
    support::os::ComScope com(support::os::kShellApartment);
    auto wideVerb = apiText(verb), wideFile = apiText(file), wideParameters = apiText(parameters),
         wideDirectory = apiText(directory);
    HINSTANCE result =
        ShellExecuteW(static_cast<HWND>(window), pointer(wideVerb), pointer(wideFile),
                      pointer(wideParameters), pointer(wideDirectory), show);
    auto code = reinterpret_cast<INT_PTR>(result);
    if (code > 32) return {};
    return fail("ShellExecute failed with code " + std::to_string(code));
}

}  // namespace handlers
