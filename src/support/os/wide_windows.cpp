/*
 * Converts between the code's UTF-8 and the API's UTF-16 in two calls: the first gets the size,
 * the second fills the buffer. On top of that, systemProgram anchors a program name in System32,
 * and errorMessage turns a Windows error code into trimmed UTF-8 text.
 */
#include "support/os/wide_windows.hpp"

#include <climits>

namespace support::os {

std::wstring widen(std::string_view text) {
    // Empty text, or text too long for the API's int length, gives an empty result without calling
    // the API.
    if (text.empty() || text.size() > INT_MAX) return {};
    int size = static_cast<int>(text.size());
    int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    // The first call only counts the UTF-16 units. Because the input length is passed explicitly,
    // no terminator is counted, and the second call writes exactly that many units.
    std::wstring out(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), length);
    return out;
}

std::string narrow(std::wstring_view text) {
    if (text.empty() || text.size() > INT_MAX) return {};
    int size = static_cast<int>(text.size());
    int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), length, nullptr, nullptr);
    return out;
}

std::string systemFolder() {
    wchar_t folder[MAX_PATH + 1];
    // A return above MAX_PATH is the size the buffer would have needed, so that case, like 0, is
    // treated as unknown.
    UINT length = GetSystemDirectoryW(folder, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH) return "";
    return narrow(std::wstring_view(folder, length));
}

std::string systemProgram(std::string_view name) {
    std::string folder = systemFolder();
    if (folder.empty()) return std::string(name);
    return folder + "\\" + std::string(name);
}

std::string errorMessage(DWORD code, HMODULE module) {
    wchar_t* message = nullptr;
    DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                  FORMAT_MESSAGE_IGNORE_INSERTS |
                  (module != nullptr ? FORMAT_MESSAGE_FROM_HMODULE : 0);
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its pointer in
    // `message`, which is why the pointer's address is passed, cast to the buffer type.
    DWORD length =
        FormatMessageW(flags, module, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::string text =
        length > 0 ? narrow(std::wstring_view(message, length)) : "error " + std::to_string(code);
    // The buffer allocated by FormatMessageW is released with LocalFree.
    LocalFree(message);
    // System messages end with a full stop and CR LF, so "Access is denied.\r\n" becomes "Access
    // is denied".
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) {
        text.pop_back();
    }
    return text;
}

std::string errorText(std::string_view what, DWORD code, HMODULE module) {
    return std::string(what) + ": " + errorMessage(code, module);
}

}  // namespace support::os
