// The HTTP transport over WinHTTP: the system's proxy settings and TLS, no
// library to ship. Each net::Session and each CookieJar owns a WinHTTP
// session handle, which keeps the open connections (and, for a jar, the
// cookies): a request that names a jar goes through the jar's handle.
#include <windows.h>
// windows.h first: winhttp.h needs its types.
#include <winhttp.h>

#include <algorithm>
#include <cstdlib>

#include "net/detail.hpp"
#include "net/http.hpp"
#include "net/winhttp_windows.hpp"
#include "support/os/wide_windows.hpp"
#include "support/text.hpp"

namespace net {

namespace {

using support::os::narrow;
using support::os::widen;
using Clock = std::chrono::steady_clock;

constexpr const char* kAborted = "aborted by the receiver";
constexpr const char* kProxySignIn =
    "the proxy asks for a sign-in (407 Proxy Authentication Required), which the launcher "
    "cannot give: the proxy has to let it through without one";
constexpr DWORD kChunkSize = 64 * 1024;
constexpr DWORD kMaxRedirects = 10;

struct HandleClose {
    void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleClose>;

std::string timedOut() {
    return "the exchange took longer than its time limit";
}

using detail::Deadline;

Result<Response> readHead(HINTERNET request) {
    Response response;
    DWORD status = 0, size = sizeof status;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
        return fail(detail::winhttpError("cannot read the answer's status", GetLastError()));
    }
    response.status = static_cast<int>(status);
    size = 0;
    WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                        nullptr, &size, WINHTTP_NO_HEADER_INDEX);
    std::wstring raw(size / sizeof(wchar_t), L'\0');
    if (size > 0 &&
        WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                            raw.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
        raw.resize(size / sizeof(wchar_t));
        response.headers = parseHeaderBlock(narrow(raw));
    }
    return response;
}

// Reads the body into the response or the sink. A failure after the head is
// the response's bodyError.
void readBody(HINTERNET request, const Deadline& deadline, const BodySink* sink, Response& response,
              bool& headDelivered) {
    auto deliverHead = [&] {
        if (headDelivered || sink == nullptr) return true;
        headDelivered = true;
        return !sink->onHead || sink->onHead(response);
    };
    // A declared length that the connection ends before is a cut body.
    std::optional<unsigned long long> declared;
    if (auto length = response.header("Content-Length")) {
        char* end = nullptr;
        unsigned long long value = std::strtoull(length->c_str(), &end, 10);
        if (end != length->c_str() && *end == '\0') declared = value;
    }
    unsigned long long received = 0;
    std::string buffer(kChunkSize, '\0');
    for (;;) {
        if (!deadline.arm(request)) {
            response.bodyError = timedOut();
            return;
        }
        DWORD got = 0;
        if (!WinHttpReadData(request, buffer.data(), kChunkSize, &got)) {
            response.bodyError = deadline.failure("the body broke off", GetLastError());
            return;
        }
        if (got == 0) break;
        received += got;
        std::string_view chunk(buffer.data(), got);
        if (sink == nullptr) {
            response.body.append(chunk);
            continue;
        }
        if (!deliverHead() || (sink->onChunk && !sink->onChunk(chunk))) {
            response.bodyError = kAborted;
            return;
        }
    }
    if (declared && received < *declared) {
        response.bodyError = "the connection ended after " + std::to_string(received) + " of " +
                             std::to_string(*declared) + " bytes";
        return;
    }
    if (!deliverHead()) response.bodyError = kAborted;
}

Result<Response> exchange(HINTERNET session, const Request& request, const BodySink& sink) {
    auto target = detail::crackURL(request.url);
    if (!target) return fail(target.error());
    Deadline deadline;
    if (request.timeLimit) deadline.at = Clock::now() + *request.timeLimit;
    deadline.lowSpeed = request.lowSpeed;

    Handle connection(WinHttpConnect(session, target->host.c_str(), target->port, 0));
    if (!connection) return fail(detail::winhttpError("cannot connect", GetLastError()));
    std::wstring method = widen(request.method);
    Handle handle(WinHttpOpenRequest(connection.get(), method.c_str(), target->path.c_str(),
                                     nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                     target->secure ? WINHTTP_FLAG_SECURE : 0));
    if (!handle) return fail(detail::winhttpError("cannot open the request", GetLastError()));
    HINTERNET h = handle.get();

    DWORD redirects = kMaxRedirects;
    WinHttpSetOption(h, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &redirects, sizeof redirects);
    if (request.jar == nullptr) {
        DWORD noCookies = WINHTTP_DISABLE_COOKIES;
        WinHttpSetOption(h, WINHTTP_OPTION_DISABLE_FEATURE, &noCookies, sizeof noCookies);
    }
    std::wstring headers;
    for (const auto& [name, value] : request.headers) {
        headers += widen(name) + L": " + widen(value) + L"\r\n";
    }
    if (!headers.empty() &&
        !WinHttpAddRequestHeaders(h, headers.c_str(), static_cast<DWORD>(headers.size()),
                                  WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
        return fail(detail::winhttpError("cannot set the request's headers", GetLastError()));
    }

    auto failure = [&](const char* what) { return fail(deadline.failure(what, GetLastError())); };
    if (!deadline.arm(h)) return fail(timedOut());
    auto bodySize = static_cast<DWORD>(request.body.size());
    void* body =
        request.body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(request.body.data());
    if (!WinHttpSendRequest(h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, body, bodySize, bodySize, 0)) {
        return failure("cannot send the request");
    }
    if (!deadline.arm(h)) return fail(timedOut());
    if (!WinHttpReceiveResponse(h, nullptr)) return failure("no answer");

    auto response = readHead(h);
    if (!response) return response;
    if (response->status == 407) {
        // WinHTTP signs in to no proxy on its own; the answer is the proxy's, not the server's.
        return fail(kProxySignIn);
    }
    const BodySink* streamed = (sink.onHead || sink.onChunk) ? &sink : nullptr;
    bool headDelivered = false;
    try {
        if (request.method == "HEAD") {
            if (streamed != nullptr && streamed->onHead && !streamed->onHead(*response)) {
                response->bodyError = kAborted;
            }
        } else {
            readBody(h, deadline, streamed, *response, headDelivered);
        }
    } catch (...) {
        response->bodyError = kAborted;
    }
    return response;
}

}  // namespace

namespace detail {

std::optional<int> Deadline::remaining() const {
    if (!at) return 0;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*at - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    return static_cast<int>(std::min<long long>(left.count(), INT_MAX));
}

bool Deadline::arm(HINTERNET request) const {
    auto left = remaining();
    if (!left) return false;
    int wait = *left;
    if (lowSpeed) {
        auto period = static_cast<int>(
            std::min<long long>(std::max<long long>(1, lowSpeed->period.count()) * 1000, INT_MAX));
        if (wait == 0 || period < wait) wait = period;
    }
    // Without any limit the waits have no end, as libcurl's do, but for the
    // connection: libcurl gives up connecting after 300 s.
    int connect = wait == 0 ? kConnectWithoutLimitMs : wait;
    if (WinHttpSetTimeouts(request, wait, connect, wait, wait) == FALSE) return false;
    // Waiting for the answer's head has a time-out of its own, 90 s unless set.
    DWORD headWait = wait == 0 ? INFINITE : static_cast<DWORD>(wait);
    return WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headWait,
                            sizeof headWait) != FALSE;
}

// A read that times out may also report the socket's own time-out.
std::string Deadline::failure(const char* what, DWORD error) const {
    if (error != ERROR_WINHTTP_TIMEOUT && error != WSAETIMEDOUT) return winhttpError(what, error);
    if (!remaining()) return timedOut();
    if (lowSpeed) return stalledError(*lowSpeed);
    return winhttpError(what, error);
}

}  // namespace detail

struct Session::State {
    std::shared_ptr<void> handle;
};

Session::Session() : state_(std::make_unique<State>()) {
    state_->handle = detail::openWinHttpSession();
}

Session::~Session() = default;

Result<Response> Session::send(const Request& request, const BodySink& sink) {
    if (auto checked = detail::checkRequest(request); !checked) return fail(checked.error());
    // A request with a jar runs on the jar's handle, which holds its cookies;
    // the handle stays alive for the exchange even if the jar is cleared.
    std::shared_ptr<void> session =
        request.jar != nullptr ? detail::jarSession(*request.jar) : state_->handle;
    if (!session) return fail("cannot open a WinHTTP session");
    return exchange(static_cast<HINTERNET>(session.get()), request, sink);
}

}  // namespace net
