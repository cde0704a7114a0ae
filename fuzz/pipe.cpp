// The session pipe: brace framing of a connection's byte stream, request
// decoding and the reply built from what was decoded.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "check.hpp"
#include "handlers/pipe_protocol.hpp"
#include "support/json.hpp"

namespace {

using handlers::FrameScan;

// The frames of `stream` with the buffer fed in pieces of the given sizes,
// removing each frame from the front as the pipe server does.
std::vector<std::string> frames(std::string_view stream, const std::vector<size_t>& pieces) {
    std::vector<std::string> out;
    std::string buffer;
    FrameScan scan;
    size_t at = 0;
    for (size_t piece = 0; at < stream.size(); ++piece) {
        size_t length = piece < pieces.size() ? pieces[piece] : stream.size();
        buffer.append(stream.substr(at, length));
        at += std::min(length, stream.size() - at);
        while (auto frame = handlers::findJSON(buffer, scan)) {
            out.push_back(buffer.substr(frame->start, frame->end - frame->start));
            buffer.erase(0, frame->end);
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    std::vector<size_t> pieces;
    for (int i = input.ConsumeIntegralInRange(0, 8); i > 0; --i) {
        pieces.push_back(input.ConsumeIntegralInRange<size_t>(1, 64));
    }
    std::string stream = input.ConsumeRemainingBytesAsString();

    std::vector<std::string> whole = frames(stream, {});
    fuzz::check(frames(stream, pieces) == whole, "framing does not depend on how reads split");
    for (const std::string& frame : whole) {
        auto request = handlers::decodeRequest(frame);
        if (!request) continue;
        std::string reply = handlers::encodeReply(request->id, request->jsonrpc, request->method);
        auto parsed = support::parseJson(reply);
        fuzz::check(parsed && parsed->is_object(), "a reply is one JSON object");
        fuzz::check(reply.find_first_of("<>&") == std::string::npos, "a reply carries no < > &");
        fuzz::check((*parsed)["id"] == request->id, "a reply answers the request's id");
    }
    return 0;
}
