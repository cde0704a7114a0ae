#pragma once
// An in-memory cookie store shared by the requests that name it, from any
// number of threads. Nothing is written to disk. Cookies are only sent and
// stored by requests that carry the jar (net::Request::jar).
#include <memory>

namespace net {

class CookieJar {
public:
    CookieJar();
    ~CookieJar();
    CookieJar(const CookieJar&) = delete;
    CookieJar& operator=(const CookieJar&) = delete;

    // Forgets every cookie. Callable from any thread.
    void clear();

    // The transport's handle behind the jar (libcurl's share handle; on
    // Windows the holder of its WinHTTP session); for net/ internals only.
    void* shareHandle() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace net
