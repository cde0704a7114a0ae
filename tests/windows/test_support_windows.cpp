// The helpers of testlib/test_support.hpp that depend on the OS, over Win32,
// Winsock and std::filesystem with UTF-8 paths. Child processes of the tests
// are started through platform::startProcess here.
#include <winsock2.h>
// winsock2.h before windows.h.
#include <windows.h>

#include <cstdlib>
#include <filesystem>

#include "support/os/wide_windows.hpp"
#include "support/random.hpp"
#include "support/utf8_path.hpp"
#include "testlib/test_support.hpp"

namespace testing_support {

using support::os::narrow;
using support::os::widen;

TempDir::TempDir() {
    wchar_t base[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, base);
    std::string parent = narrow(std::wstring_view(base, length));
    path_ = parent + "halvora-test-" + support::randomHex(8).valueOr("0");
    std::filesystem::create_directories(support::utf8Path(path_));
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(support::utf8Path(path_), ignored);
}

namespace {

// Sets a variable of the C runtime and of the system's environment together;
// an absent value removes it.
void putVariable(const std::string& name, const std::optional<std::string>& value) {
    std::wstring wideName = widen(name);
    if (value && !value->empty()) {
        _wputenv_s(wideName.c_str(), widen(*value).c_str());
    } else {
        _wputenv_s(wideName.c_str(), L"");  // an empty value removes the variable
    }
}

}  // namespace

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const wchar_t* old = _wgetenv(widen(name_).c_str())) old_ = narrow(old);
    putVariable(name_, value);
}

ScopedEnv::~ScopedEnv() {
    putVariable(name_, old_);
}

int freePort() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    closesocket(fd);
    WSACleanup();
    return ntohs(address.sin_port);
}

}  // namespace testing_support
