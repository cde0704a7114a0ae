/*
 * Reads and answers HTTP/1.1 exchanges on a server socket. receiveHead reads until the blank line
 * that ends a head, within a size cap and a deadline, and turns an overlong, silent or malformed
 * head into the status 431, 408 or 400. declaredBodyLength and receiveBody then take a
 * fixed-length body, part of which may already sit in the bytes read past the head. answerBytes
 * writes an answer that always asks to close the connection, and drainInput reads leftovers for a
 * short while. ConnectionSlots, under one mutex, caps open connections by shutting down the
 * earliest-taken one still open when a new one arrives.
 */
#include "net/loopback_http.hpp"

#include <algorithm>

#include "net/detail.hpp"
#include "support/text.hpp"

namespace net {

namespace {

// Characters of an HTTP token (method and field names).
bool isTokenChar(char c) {
    // Letters, digits and the listed symbols only, so a space, colon or control character ends a
    // token.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view text) {
    // Empty text is no token, so a request line starting with a space or a field line starting
    // with ':' is rejected.
    return !text.empty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

// The next line of `text` from `at` on, without its CR LF (or bare LF); `at`
// moves past it.
std::string_view nextLine(std::string_view text, size_t& at) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    // Clamped so a last line without LF leaves `at` at the end: for "a\r\nb", the calls give "a"
    // (at 3), then "b" (at 4).
    at = std::min(end + 1, text.size());
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// Where the blank line that ends a head begins, and its length; `at` is npos
// while there is none.
struct HeadEnd {
    size_t at = std::string_view::npos;
    size_t length = 0;
};

HeadEnd headEnd(std::string_view bytes) {
    // The terminator that comes first wins: in "A\n\nB\r\n\r\n" it is the bare one at 1, length 2;
    // with neither, `at` stays npos.
    size_t crlf = bytes.find("\r\n\r\n");
    size_t lf = bytes.find("\n\n");
    if (crlf != std::string_view::npos && (lf == std::string_view::npos || crlf < lf)) {
        return {crlf, 4};
    }
    return {lf, 2};
}

}  // namespace

int msUntil(ServerClock::time_point deadline) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - ServerClock::now());
    // A deadline already past gives 0, never a negative wait.
    return static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT32_MAX));
}

std::string HttpHead::field(std::string_view name) const {
    for (const auto& [fieldName, value] : fields) {
        if (support::equalsIgnoreCase(fieldName, name)) return value;
    }
    // A missing field and an empty one both give "".
    return "";
}

std::optional<HttpHead> parseHttpHead(std::string_view head) {
    size_t at = 0;
    std::string_view line = nextLine(head, at);
    size_t first = line.find(' ');
    size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    // The request line needs two spaces, as in "GET /a?b=1 HTTP/1.1"; a target with a space makes
    // the version part fail.
    if (second == std::string_view::npos) return std::nullopt;
    std::string_view method = line.substr(0, first);
    std::string_view target = line.substr(first + 1, second - first - 1);
    std::string_view version = line.substr(second + 1);
    if (!isToken(method) || target.empty() || target.front() != '/' ||
        (version != "HTTP/1.1" && version != "HTTP/1.0")) {
        return std::nullopt;
    }
    HttpHead out;
    out.method = method;
    out.target = target;
    size_t mark = target.find('?');
    // Only the path is decoded here; the query is kept raw for parseQuery.
    out.path = detail::percentDecode(target.substr(0, mark), false);
    if (mark != std::string_view::npos) out.query = target.substr(mark + 1);
    // The head ends before its blank line, so every further line must be a field; a folded line
    // starting with a blank fails the token check.
    while (at < head.size()) {
        line = nextLine(head, at);
        size_t colon = line.find(':');
        if (colon == std::string_view::npos || !isToken(line.substr(0, colon))) {
            return std::nullopt;
        }
        out.fields.emplace_back(line.substr(0, colon), support::trimSpace(line.substr(colon + 1)));
    }
    return out;
}

std::multimap<std::string, std::string> parseQuery(std::string_view query) {
    std::multimap<std::string, std::string> out;
    while (!query.empty()) {
        // With no '&' left, find gives npos and the pair runs to the end.
        size_t end = std::min(query.find('&'), query.size());
        std::string_view pair = query.substr(0, end);
        query.remove_prefix(std::min(end + 1, query.size()));
        // Empty pairs, as in "a=1&&b=2", are skipped.
        if (pair.empty()) continue;
        size_t equals = pair.find('=');
        std::string_view name = pair.substr(0, equals);
        // A pair without '=' gets an empty value: "flag" gives ("flag", "").
        std::string_view value =
            equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
        out.emplace(detail::percentDecode(name, true), detail::percentDecode(value, true));
    }
    return out;
}

std::string firstValue(const std::multimap<std::string, std::string>& query,
                       const std::string& name) {
    auto found = query.find(name);
    // A name not in the query gives "".
    return found != query.end() ? found->second : "";
}

ReceivedHead receiveHead(platform::Socket socket, size_t maxHead,
                         ServerClock::time_point deadline) {
    std::string bytes;
    char buffer[4096];
    HeadEnd end;
    while ((end = headEnd(bytes)).at == std::string_view::npos) {
        if (bytes.size() > maxHead) return {431, {}, {}};
        // Never more than the cap (and a little to see the blank line) is kept.
        size_t room = std::min(sizeof buffer, maxHead + 4 - bytes.size());
        auto got = platform::receiveSome(socket, buffer, room, msUntil(deadline));
        // A failed read and a closed connection both end as 408.
        if (!got || *got == 0) return {408, {}, {}};
        bytes.append(buffer, *got);
    }
    // A head that ended only past the cap is still too large.
    if (end.at > maxHead) return {431, {}, {}};
    auto head = parseHttpHead(std::string_view(bytes).substr(0, end.at));
    if (!head) return {400, {}, {}};
    // Bytes after the blank line are the start of the body, handed on as `rest`.
    return {0, std::move(*head), bytes.substr(end.at + end.length)};
}

std::optional<size_t> declaredBodyLength(const HttpHead& head, size_t maxBody) {
    size_t length = 0;
    for (const auto& [name, value] : head.fields) {
        if (support::equalsIgnoreCase(name, "Transfer-Encoding")) return std::nullopt;
        if (!support::equalsIgnoreCase(name, "Content-Length")) continue;
        // At most 9 digits, so stoul cannot overflow; with several Content-Length fields the last
        // one counts, and with none the length is 0.
        if (value.empty() || value.size() > 9 ||
            value.find_first_not_of("0123456789") != std::string::npos) {
            return std::nullopt;
        }
        length = std::stoul(value);
    }
    if (length > maxBody) return std::nullopt;
    return length;
}

Result<std::string> receiveBody(platform::Socket socket, std::string rest, size_t length,
                                ServerClock::time_point deadline) {
    char buffer[4096];
    while (rest.size() < length) {
        size_t room = std::min(sizeof buffer, length - rest.size());
        auto got = platform::receiveSome(socket, buffer, room, msUntil(deadline));
        if (!got) return fail(got.error());
        if (*got == 0) return fail("the body ended early");
        rest.append(buffer, *got);
    }
    // `rest` may hold more than `length` bytes from the head read; the excess is dropped.
    rest.resize(length);
    return rest;
}

const char* reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 302:
            return "Found";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 413:
            return "Content Too Large";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        default:
            return "Error";
    }
}

ServerAnswer plainAnswer(int status) {
    // The body is the reason phrase itself: 404 gives "Not Found".
    return {status, "text/plain; charset=utf-8", {}, reasonPhrase(status)};
}

std::string answerBytes(const ServerAnswer& answer, bool openEnded) {
    std::string out =
        "HTTP/1.1 " + std::to_string(answer.status) + " " + reasonPhrase(answer.status) + "\r\n";
    if (!answer.contentType.empty()) out += "Content-Type: " + answer.contentType + "\r\n";
    for (const auto& [name, value] : answer.headers) out += name + ": " + value + "\r\n";
    // Without Content-Length the body's end is signalled only by the closing connection.
    if (!openEnded) out += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    return out + answer.body;
}

void drainInput(platform::Socket socket, ServerClock::time_point deadline) {
    constexpr auto kLinger = std::chrono::seconds(1);
    // At most one second, and never past the exchange's deadline.
    auto until = std::min(deadline, ServerClock::now() + kLinger);
    char buffer[4096];
    for (;;) {
        auto got = platform::receiveSome(socket, buffer, sizeof buffer, msUntil(until));
        if (!got || *got == 0) return;
    }
}

uint64_t ConnectionSlots::take(platform::Socket socket) {
    std::lock_guard lock(mu_);
    // The shut-down slot stays held until its owner releases it, but no longer counts as live, so
    // release must not count it down again.
    if (live_ >= capacity_) {
        for (Held& held : held_) {
            if (held.shutDown) continue;
            platform::shutdownSocket(held.socket);
            held.shutDown = true;
            --live_;
            break;
        }
    }
    held_.push_back({next_, socket, false});
    ++live_;
    // Slot numbers only grow and are never reused; releasing an unknown slot does nothing.
    return next_++;
}

void ConnectionSlots::release(uint64_t slot) {
    std::lock_guard lock(mu_);
    auto found = std::find_if(held_.begin(), held_.end(),
                              [slot](const Held& held) { return held.slot == slot; });
    if (found == held_.end()) return;
    if (!found->shutDown) --live_;
    held_.erase(found);
    released_.notify_all();
}

void ConnectionSlots::waitUntilReleased() {
    std::unique_lock lock(mu_);
    // Waits for every slot, shut down or not, to be released.
    released_.wait(lock, [this] { return held_.empty(); });
}

}  // namespace net
