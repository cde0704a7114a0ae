// The helpers of testlib/test_support.hpp that the Windows tests use, over
// Win32 and std::filesystem with UTF-8 paths.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/wide_windows.hpp"
#include "support/random.hpp"
#include "support/utf8_path.hpp"
#include "testlib/test_support.hpp"

namespace testing_support {

TempDir::TempDir() {
    wchar_t base[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, base);
    std::string parent = platform::windows::narrow(std::wstring_view(base, length));
    path_ = parent + "halvora-test-" + support::randomHex(8).valueOr("0");
    std::filesystem::create_directories(support::utf8Path(path_));
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(support::utf8Path(path_), ignored);
}

// _wputenv_s changes the C runtime's copy and the process's environment block,
// which child processes inherit.
ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    std::wstring wideName = platform::windows::widen(name_);
    if (const wchar_t* old = _wgetenv(wideName.c_str())) old_ = platform::windows::narrow(old);
    _wputenv_s(wideName.c_str(), value ? platform::windows::widen(*value).c_str() : L"");
}

ScopedEnv::~ScopedEnv() {
    _wputenv_s(platform::windows::widen(name_).c_str(),
               old_ ? platform::windows::widen(*old_).c_str() : L"");
}

std::string readFile(const std::string& path) {
    std::ifstream file(support::utf8Path(path), std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream file(support::utf8Path(path), std::ios::binary | std::ios::trunc);
    file << content;
}

}  // namespace testing_support
