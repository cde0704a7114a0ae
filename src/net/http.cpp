// The parts of the HTTP client that do not depend on the transport: building
// and checking requests, header helpers, one-off exchanges.
#include "net/http.hpp"

#include <charconv>

#include "net/detail.hpp"
#include "support/text.hpp"

namespace net {

namespace {

// True for a non-empty text of HTTP token characters only: ASCII letters, digits and the fifteen
// listed marks; an empty method or header name fails.
bool isToken(std::string_view text) {
    if (text.empty()) return false;
    for (unsigned char c : text) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                  std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) !=
                      std::string_view::npos;
        if (!ok) return false;
    }
    return true;
}

// A decimal count: digits only, no sign or blank, within 64 bits.
std::optional<int64_t> parseCount(std::string_view digits) {
    int64_t out = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
    // from_chars alone would take a leading '-' and stop quietly at a non-digit; these tests
    // refuse both, e.g. "12a" and "-0" give nullopt.
    if (digits.empty() || digits.front() == '-' || error != std::errc() ||
        end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return out;
}

}  // namespace

namespace detail {

// Checks the method, then the URL, then each header in stored order; the first problem is
// returned.
Result<void> checkRequest(const Request& request) {
    if (!isToken(request.method)) return fail("invalid method \"" + request.method + "\"");
    if (auto parsed = checkURL(request.url); !parsed) return parsed;
    for (const auto& [name, value] : request.headers) {
        if (!isToken(name)) return fail("invalid header name \"" + name + "\"");
        // The length of 3 keeps the NUL in the set; the literal alone would end there and test
        // only CR and LF.
        if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
            return fail("invalid value for header \"" + name + "\"");
        }
    }
    return {};
}

}  // namespace detail

// With no headers yet, only the method and URL are judged here.
Result<Request> newRequest(std::string method, std::string url, std::string body) {
    Request request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.body = std::move(body);
    if (auto checked = detail::checkRequest(request); !checked) return fail(checked.error());
    return request;
}

// Drops every header matching the name regardless of case, then appends, so one copy remains and
// it comes last; "range" replaces an earlier "Range".
void setHeader(Request& request, std::string_view name, std::string value) {
    std::erase_if(request.headers, [name](const auto& header) {
        return support::equalsIgnoreCase(header.first, name);
    });
    request.headers.emplace_back(std::string(name), std::move(value));
}

// For a repeated header, the first name matching regardless of case wins.
std::optional<std::string> Response::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (support::equalsIgnoreCase(key, name)) return value;
    }
    return std::nullopt;
}

std::string stalledError(const LowSpeedLimit& limit) {
    return "Transfer stalled: under " + std::to_string(limit.bytesPerSecond) + " B/s for " +
           std::to_string(limit.period.count()) + " s";
}

std::optional<ContentRange> parseContentRange(std::string_view value) {
    value = support::trimSpace(value);
    if (!value.starts_with("bytes ")) return std::nullopt;
    value.remove_prefix(6);
    size_t dash = value.find('-');
    size_t slash = value.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) {
        return std::nullopt;
    }
    auto first = parseCount(value.substr(0, dash));
    auto last = parseCount(value.substr(dash + 1, slash - dash - 1));
    auto length = parseCount(value.substr(slash + 1));
    if (!first || !last || !length || *first > *last || *last >= *length) return std::nullopt;
    return ContentRange{*first, *last, *length};
}

// With If-Range, a server whose copy no longer matches the validator answers the whole body with
// 200, which transfer writes afresh.
void setResumeFrom(Request& request, int64_t from, const std::string& validator) {
    setHeader(request, "Range", "bytes=" + std::to_string(from) + "-");
    setHeader(request, "If-Range", validator);
}

namespace {

// A strong entity tag: quoted visible characters other than the quote.
bool isStrongTag(std::string_view value) {
    // A weak tag's leading "W/" fails the first test; bytes from 0x80 up pass.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return false;
    for (unsigned char c : value.substr(1, value.size() - 2)) {
        if (c < 0x21 || c == '"' || c == 0x7f) return false;
    }
    return true;
}

// An HTTP date in its one current form, "Sun, 06 Nov 1994 08:49:37 GMT".
bool isHttpDate(std::string_view value) {
    constexpr std::string_view kDays = "Mon Tue Wed Thu Fri Sat Sun ";
    constexpr std::string_view kMonths = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec ";
    constexpr std::string_view kShape = "ddd, 00 mmm 0000 00:00:00 GMT";
    if (value.size() != kShape.size()) return false;
    // In kShape, '0' marks a digit, 'd' and 'm' mark bytes judged later against the lists, and
    // other bytes must match as they stand; the numbers are not range-checked.
    for (size_t i = 0; i < kShape.size(); ++i) {
        char c = value[i];
        bool digit = c >= '0' && c <= '9';
        if ((kShape[i] == '0' && !digit) ||
            (kShape[i] != '0' && kShape[i] != 'd' && kShape[i] != 'm' && c != kShape[i])) {
            return false;
        }
    }
    // Each list name takes four bytes, so only a match at a multiple of 4 counts; "Nov" sits at
    // 40.
    auto listed = [](std::string_view list, std::string_view name) {
        size_t at = list.find(std::string(name) + " ");
        return at != std::string_view::npos && at % 4 == 0;
    };
    return listed(kDays, value.substr(0, 3)) && listed(kMonths, value.substr(8, 3));
}

}  // namespace

bool isResumeValidator(std::string_view value) {
    return isStrongTag(value) || isHttpDate(value);
}

// A strong ETag is preferred to Last-Modified; the empty result means neither qualifies, and
// keepValidator then keeps no validator file.
std::string resumeValidator(const Response& head) {
    std::string etag = head.header("ETag").value_or("");
    std::string date = head.header("Last-Modified").value_or("");
    // A weak tag cannot stand in If-Range; a quoted one can.
    if (isStrongTag(support::trimSpace(etag))) return std::string(support::trimSpace(etag));
    if (isHttpDate(support::trimSpace(date))) return std::string(support::trimSpace(date));
    return "";
}

// E.g. {"\"abc\"", 300000} gives "\"abc\"\n300000\n"; a length of 0 leaves the second line empty.
std::string validatorFileText(const PartValidator& kept) {
    return kept.validator + "\n" + (kept.length > 0 ? std::to_string(kept.length) : "") + "\n";
}

std::optional<PartValidator> parseValidatorFile(std::string_view text) {
    size_t first = text.find('\n');
    size_t second = first == std::string_view::npos ? first : text.find('\n', first + 1);
    // Exactly two LFs, the second as the last byte: a missing LF, a third line or a trailing byte
    // refuses the text; an empty second line leaves length 0.
    if (second == std::string_view::npos || second + 1 != text.size()) return std::nullopt;
    PartValidator kept{std::string(text.substr(0, first))};
    // A first line that is neither a strong tag nor an HTTP date is refused.
    if (!isResumeValidator(kept.validator)) return std::nullopt;
    std::string_view length = text.substr(first + 1, second - first - 1);
    if (!length.empty()) {
        auto count = parseCount(length);
        if (!count) return std::nullopt;
        kept.length = *count;
    }
    return kept;
}

std::optional<std::pair<std::string, std::string>> parseHeaderLine(std::string_view line) {
    // Splits at the first colon, so a value like "08:49:37" keeps its own colons.
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    return std::pair{std::string(support::trimSpace(line.substr(0, colon))),
                     std::string(support::trimSpace(line.substr(colon + 1)))};
}

Headers parseHeaderBlock(std::string_view block) {
    Headers headers;
    // Each step takes the text after a CRLF up to the next one or the end; lines without a colon
    // add nothing.
    size_t start = block.find("\r\n");  // skip the status line
    while (start != std::string_view::npos && start + 2 < block.size()) {
        start += 2;
        size_t end = block.find("\r\n", start);
        std::string_view line =
            block.substr(start, (end == std::string_view::npos ? block.size() : end) - start);
        if (auto field = parseHeaderLine(line)) headers.push_back(std::move(*field));
        start = end;
    }
    return headers;
}

namespace {

// "8 MiB", "4 KiB" or "100 bytes".
std::string sizeText(size_t bytes) {
    // Uses the largest unit that divides evenly: 8388608 gives "8 MiB", and 1536 gives "1536
    // bytes".
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    if (bytes >= (1u << 10) && bytes % (1u << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

// The body is collected through a sink, so every transport honours the cap.
Result<Response> Session::send(const Request& request) {
    std::string body;
    bool overLimit = false;
    auto over = [&](uint64_t size) { return request.bodyLimit && size > *request.bodyLimit; };
    BodySink collect{
        .onHead =
            [&](const Response& head) {
                auto length = head.header("Content-Length");
                uint64_t announced = 0;
                // A declared length over the cap refuses the body before any byte arrives; a
                // missing length, or one from_chars cannot read, leaves the judgement to onChunk.
                if (length &&
                    std::from_chars(length->data(), length->data() + length->size(), announced)
                            .ec == std::errc()) {
                    overLimit = over(announced);
                }
                return !overLimit;
            },
        .onChunk =
            [&](std::string_view chunk) {
                // Tested before appending, so body never passes the cap: with a limit of 10,
                // chunks of 6 and 6 keep only the first.
                overLimit = over(body.size() + chunk.size());
                if (!overLimit) body.append(chunk);
                return !overLimit;
            }};
    auto response = send(request, collect);
    if (!response) return response;
    // Past the cap, the head comes back with an empty body and a bodyError naming the limit.
    if (overLimit) {
        response->bodyError = "answer body over the " + sizeText(*request.bodyLimit) + " limit";
    } else {
        response->body = std::move(body);
    }
    return response;
}

Result<Response> send(const Request& request) {
    return Session().send(request);
}

Result<Response> send(const Request& request, const BodySink& sink) {
    return Session().send(request, sink);
}

}  // namespace net
