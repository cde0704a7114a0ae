// A small Windows program the tests copy under the names they need:
//   timeout.exe  waits the seconds given after "/t" (Wine has no timeout.exe);
//   sleeper.exe  (any name holding "sleeper") waits 60 seconds, and so does
//                any name when HALVORA_HELPER_SLEEP is set (that many seconds);
//   any other    writes what it was started with as JSON to the file named by
//                HALVORA_HELPER_REPORT (its arguments, working directory,
//                environment block in order, show-window start-up flag) and ends.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

std::string narrow(const wchar_t* text) {
    int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(length > 0 ? static_cast<size_t>(length - 1) : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
    return out;
}

std::wstring lower(std::wstring text) {
    for (auto& c : text) c = static_cast<wchar_t>(towlower(c));
    return text;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring name = lower(self);
    name = name.substr(name.find_last_of(L'\\') + 1);

    if (name == L"timeout.exe") {
        int seconds = 1;
        for (int i = 1; i + 1 < argc; ++i) {
            if (lower(argv[i]) == L"/t") seconds = _wtoi(argv[i + 1]);
        }
        Sleep(static_cast<DWORD>(seconds) * 1000);
        return 0;
    }
    if (const wchar_t* seconds = _wgetenv(L"HALVORA_HELPER_SLEEP")) {
        Sleep(static_cast<DWORD>(_wtoi(seconds)) * 1000);
        return 0;
    }
    if (name.find(L"sleeper") != std::wstring::npos) {
        Sleep(60000);
        return 0;
    }

    nlohmann::json report;
    report["program"] = narrow(self);
    report["arguments"] = nlohmann::json::array();
    for (int i = 1; i < argc; ++i) report["arguments"].push_back(narrow(argv[i]));
    wchar_t directory[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, directory);
    report["workingDirectory"] = narrow(directory);
    report["environment"] = nlohmann::json::array();
    wchar_t* block = GetEnvironmentStringsW();
    for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
        report["environment"].push_back(narrow(entry));
    }
    FreeEnvironmentStringsW(block);
    STARTUPINFOW startup{};
    GetStartupInfoW(&startup);
    report["hidden"] =
        (startup.dwFlags & STARTF_USESHOWWINDOW) != 0 && startup.wShowWindow == SW_HIDE;

    const wchar_t* target = _wgetenv(L"HALVORA_HELPER_REPORT");
    if (target == nullptr) return 2;
    // Written under a temporary name and moved, so a reader never sees half.
    std::wstring temporary = std::wstring(target) + L".part";
    FILE* file = _wfopen(temporary.c_str(), L"wb");
    if (file == nullptr) return 3;
    std::string text = report.dump();
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
    return MoveFileExW(temporary.c_str(), target, MOVEFILE_REPLACE_EXISTING) ? 0 : 4;
}
