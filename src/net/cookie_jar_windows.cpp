// The cookie store over WinHTTP: cookies live in a WinHTTP session handle of
// the jar's own, which only requests naming the jar use.
#include <windows.h>
// windows.h first: winhttp.h needs its types.
#include <winhttp.h>

#include <mutex>

#include "net/cookie_jar.hpp"
#include "net/winhttp_windows.hpp"
#include "support/os/wide_windows.hpp"

namespace net {

namespace {

struct JarSession {
    std::mutex mu;
    std::shared_ptr<void> handle;
};

}  // namespace

struct CookieJar::State {
    JarSession session;
};

CookieJar::CookieJar() : state_(std::make_unique<State>()) {
    state_->session.handle = detail::openWinHttpSession();
}

CookieJar::~CookieJar() = default;

void CookieJar::clear() {
    // A fresh handle holds no cookies; exchanges under way keep the old one.
    auto fresh = detail::openWinHttpSession();
    std::lock_guard lock(state_->session.mu);
    state_->session.handle = std::move(fresh);
}

void* CookieJar::shareHandle() const {
    return &state_->session;
}

namespace detail {

std::shared_ptr<void> jarSession(const CookieJar& jar) {
    auto* session = static_cast<JarSession*>(jar.shareHandle());
    std::lock_guard lock(session->mu);
    return session->handle;
}

std::shared_ptr<void> openWinHttpSession() {
    const wchar_t* agent = L"Halvora Launcher";
    // The system's proxy settings (the user's, then the machine's); older
    // systems only know the machine-wide ones.
    HINTERNET handle = WinHttpOpen(agent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                   WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (handle == nullptr) {
        handle = WinHttpOpen(agent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, 0);
    }
    if (handle == nullptr) return nullptr;
    return std::shared_ptr<void>(handle, [](void* h) { WinHttpCloseHandle(h); });
}

std::string winhttpError(std::string_view what, DWORD code) {
    if (code == ERROR_WINHTTP_TIMEOUT) return std::string(what) + ": the operation timed out";
    return support::os::errorText(what, code, GetModuleHandleW(L"winhttp.dll"));
}

}  // namespace detail

}  // namespace net
