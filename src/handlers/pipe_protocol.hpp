#pragma once
// The pipe's wire format: JSON objects back to back with no delimiter, framed
// by counting braces; requests decoded leniently like the game client expects,
// replies written compactly in a fixed member order. Pure functions, callable
// from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace handlers {

// Where the brace scan of a connection's buffer stands, so that each byte is
// examined once however the request is split over reads. Reset it whenever
// bytes are removed from the front of the buffer.
struct FrameScan {
    std::optional<size_t> start;  // position of the first "{", once seen
    size_t depth = 0;             // braces open since `start`
    size_t scanned = 0;           // bytes of the buffer already examined
};

struct Frame {
    size_t start = 0;  // position of the opening brace
    size_t end = 0;    // position just after the closing brace
};

// The first complete object in `buffer`: from its first "{" to the "}" that
// brings the brace depth back to zero, counting braces inside strings too.
// nullopt while the buffer holds no complete object yet; `scan` then records
// how far the buffer was examined. After a frame is returned, `scan` is reset.
std::optional<Frame> findJSON(std::string_view buffer, FrameScan& scan);

// One request of the client.
struct ParamsMessage {
    int64_t id = 0;         // 0 when absent
    std::string jsonrpc;    // the raw value, compacted; "" when absent
    std::string method;     // "" when absent
    std::string sessionId;  // params.sessionId; "" when absent
};

// Decodes one request. Member names match without regard to case, the last
// matching member wins, unknown members and null values are ignored, invalid
// UTF-8 reads as U+FFFD. An error
// when the text is not a JSON object, `id` is not a 64-bit integer, `params`
// is not an object, or `method` or `sessionId` is not a text.
Result<ParamsMessage> decodeRequest(std::string_view text);

// The reply {"id":…,"jsonrpc":…,"result":"…"}, compact, with "<", ">" and "&"
// written as \u003c, \u003e and \u0026; `jsonrpc` "" is written as null.
std::string encodeReply(int64_t id, const std::string& jsonrpc, const std::string& result);

}  // namespace handlers
