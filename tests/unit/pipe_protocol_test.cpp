/*
 * Tests the pipe message protocol: findJSON cuts frames out of a byte buffer by counting braces,
 * decodeRequest reads the id, jsonrpc, method and session id of one request, and encodeReply
 * writes a reply. Frames are read through a FrameScan that keeps its progress from one call to the
 * next. After each call, the reader erases the buffer up to Frame::end, so the scan state has to
 * stay usable once the buffer shrinks from the front. findJSONWhole rescans the whole buffer from
 * its first brace and serves as the reference. The decode tests cover member names in any case,
 * how jsonrpc is compacted and escaped, which request shapes are refused, and mutated input.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "handlers/pipe_protocol.hpp"
#include "support/json.hpp"

using handlers::decodeRequest;
using handlers::encodeReply;
using handlers::findJSON;
using handlers::Frame;
using handlers::FrameScan;

namespace {

// The framing rule applied afresh to the whole buffer, as the rule states it.
std::optional<Frame> findJSONWhole(std::string_view buffer) {
    // Everything before the first '{' is skipped, so leading junk or a stray '}' never opens or
    // closes a frame.
    size_t start = buffer.find('{');
    if (start == std::string_view::npos) return std::nullopt;
    size_t depth = 0;
    for (size_t at = start; at < buffer.size(); ++at) {
        if (buffer[at] == '{') {
            ++depth;
        } else if (buffer[at] == '}') {
            // The '}' that brings depth back down from 1 ends the frame, and end is one past it:
            // for "{}" start is 0 and end is 2.
            if (depth == 1) return Frame{start, at + 1};
            --depth;
        }
    }
    // An unbalanced buffer yields no frame, so a partial message waits for more bytes.
    return std::nullopt;
}

// Extracts every complete frame of one buffer in order, keeping one FrameScan across the calls the
// way a reader would.
std::vector<std::string> framesOf(std::string_view buffer) {
    std::vector<std::string> frames;
    FrameScan scan;
    std::string rest(buffer);
    while (auto frame = findJSON(rest, scan)) {
        frames.push_back(rest.substr(frame->start, frame->end - frame->start));
        // Erasing up to end drops the frame and any junk before it, so "junk{\"a\":1}" leaves
        // nothing behind.
        rest.erase(0, frame->end);
    }
    return frames;
}

}  // namespace

TEST(PipeProtocol, FindJSONCutsByCountingBraces) {
    struct Case {
        std::string buffer;
        std::vector<std::string> frames;
    };
    std::vector<Case> cases = {
        {"", {}},
        {"no brace at all", {}},
        {"{\"open\":{", {}},
        {"junk{\"a\":1}", {"{\"a\":1}"}},
        {"{\"a\":{\"b\":{}}}{\"c\":2}", {"{\"a\":{\"b\":{}}}", "{\"c\":2}"}},
        {"{}  \n{}", {"{}", "{}"}},
        // Braces inside texts count like any other: the cut lands early.
        {"{\"m\":\"}\"}", {"{\"m\":\"}"}},
        {"}}{\"x\":\"\xc3\xa9\"}", {"{\"x\":\"\xc3\xa9\"}"}},
    };
    // The buffer is streamed into the failure message so a failing case names itself.
    for (const Case& c : cases) EXPECT_EQ(framesOf(c.buffer), c.frames) << c.buffer;
}

// The scan that resumes over new bytes must cut exactly where a fresh scan of
// the whole buffer would, however the bytes are split into reads.
TEST(PipeProtocol, FindJSONOverSplitReadsMatchesAWholeBufferScan) {
    // A fixed seed makes every round reproducible, and the alphabet holds each brace twice so that
    // nesting and unbalanced runs are common.
    std::mt19937 random(1234);
    const std::string alphabet = "{{}}\"a :";
    for (int round = 0; round < 3000; ++round) {
        // Each input is 0 to 199 characters long.
        std::string input(random() % 200, ' ');
        for (char& c : input) c = alphabet[random() % alphabet.size()];

        std::string buffer, expectedBuffer;
        std::vector<std::string> got, expected;
        FrameScan scan;
        for (size_t at = 0; at < input.size();) {
            // Chunks of 1 to 17 bytes stand in for reads that split a frame at any point,
            // including in the middle of nesting.
            size_t chunk = 1 + random() % 17;
            buffer += input.substr(at, chunk);
            expectedBuffer += input.substr(at, chunk);
            at += chunk;
            // Every frame the new bytes complete is drained, as a reader would do after each read.
            while (auto frame = findJSON(buffer, scan)) {
                got.push_back(buffer.substr(frame->start, frame->end - frame->start));
                buffer.erase(0, frame->end);
            }
            while (auto frame = findJSONWhole(expectedBuffer)) {
                expected.push_back(expectedBuffer.substr(frame->start, frame->end - frame->start));
                expectedBuffer.erase(0, frame->end);
            }
        }
        ASSERT_EQ(got, expected) << input;
        // The leftover bytes must match as well, so an incomplete tail is neither dropped nor cut
        // differently.
        ASSERT_EQ(buffer, expectedBuffer) << input;
    }
}

TEST(PipeProtocol, DecodeMatchesNamesWithoutCaseAndCompactsJsonrpc) {
    auto message = decodeRequest(
        R"({"ID": 42, "JsonRpc" : { "v" : [1, 2.50, "a b<&>"] }, "METHOD":"ClientLibrary.queryLanguage",)"
        R"( "Params": {"SESSIONID": "s-1", "other": "[}]"}, "extra": {"id": "ignored"}})");
    ASSERT_TRUE(message) << message.error();
    EXPECT_EQ(message->id, 42);
    EXPECT_EQ(message->jsonrpc, R"({"v":[1,2.50,"a b\u003c\u0026\u003e"]})");
    EXPECT_EQ(message->method, "ClientLibrary.queryLanguage");
    EXPECT_EQ(message->sessionId, "s-1");

    // A null params is accepted and gives an empty sessionId. Of the two id members the last, -7,
    // is kept, and a missing jsonrpc reads as an empty string.
    auto bare = decodeRequest(R"({"method":"m","id":null,"params":null,"id":-7})");
    ASSERT_TRUE(bare) << bare.error();
    EXPECT_EQ(bare->id, -7) << "the last of two members wins";
    EXPECT_EQ(bare->jsonrpc, "");
    EXPECT_EQ(bare->sessionId, "");
}

TEST(PipeProtocol, DecodeRefusesWrongShapes) {
    // Refused: a string id, a fractional or exponent id, an id one past the largest signed 64-bit
    // value, params that is an array or a string, a sessionId or method of the wrong type, a
    // trailing comma, a top-level array, and empty input.
    const char* refused[] = {
        R"({"id":"1","method":"m"})",
        R"({"id":1.5})",
        R"({"id":9223372036854775808})",
        R"({"id":1e2})",
        R"({"params":[]})",
        R"({"params":"s"})",
        R"({"params":{"sessionId":5}})",
        R"({"method":true})",
        R"({"id":1,})",
        R"([1])",
        "",
    };
    for (const char* text : refused) EXPECT_FALSE(decodeRequest(text)) << text;
    // The largest int64 is still accepted, which pins the upper bound exactly.
    EXPECT_TRUE(decodeRequest(R"({"id":9223372036854775807})"));
}

TEST(PipeProtocol, ReplyHasFixedMemberOrderAndEscapes) {
    EXPECT_EQ(encodeReply(7, "\"2.0\"", "a<b>&c\"d"),
              R"({"id":7,"jsonrpc":"2.0","result":"a\u003cb\u003e\u0026c\"d"})");
    // An empty jsonrpc is written as null, and the result is always a JSON string, even when it
    // reads like a literal such as true.
    EXPECT_EQ(encodeReply(0, "", ""), R"({"id":0,"jsonrpc":null,"result":""})");
    EXPECT_EQ(encodeReply(1, "null", "true"), R"({"id":1,"jsonrpc":null,"result":"true"})");
}

// Mutated requests never crash the decoder, and whatever it accepts makes a
// reply that is valid JSON.
TEST(PipeProtocol, FuzzedRequestsDecodeOrFailCleanly) {
    std::mt19937 random(99);
    const std::string seeds[] = {
        R"({"id":1,"jsonrpc":"2.0","method":"ClientLibrary.initSession","params":{"sessionId":"abc"}})",
        R"({"ID":2,"JSONRPC":{"a":[1,{"b":null}]},"params":{"SessionId":"x\"y\\z"}})",
        R"({ "id" : 3 , "jsonrpc" : [ true , false , "\u003c" ] })",
    };
    // Mutation bytes: JSON punctuation, digits and number signs, letters of the literals, markup
    // characters, and two bytes with the high bit set.
    const std::string bytes = "{}[]\":,\\ \n0123456789.eE+-atrufnl<&>\x80\xff";
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text = seeds[random() % 3];
        int edits = 1 + static_cast<int>(random() % 4);
        for (int edit = 0; edit < edits && !text.empty(); ++edit) {
            size_t at = random() % text.size();
            char c = bytes[random() % bytes.size()];
            // Each edit replaces a byte, inserts one, or deletes 1 to 3 bytes at a random
            // position.
            switch (random() % 3) {
                case 0:
                    text[at] = c;
                    break;
                case 1:
                    text.insert(text.begin() + static_cast<long>(at), c);
                    break;
                default:
                    text.erase(at, 1 + random() % 3);
            }
        }
        auto message = decodeRequest(text);
        if (!message) continue;
        ++accepted;
        // The accepted id and jsonrpc go straight into a reply, so parsing the reply shows that
        // the compacted jsonrpc is valid JSON.
        auto reply = support::parseJson(encodeReply(message->id, message->jsonrpc, "r"));
        ASSERT_TRUE(reply.has_value()) << text;
        // The three members are id, jsonrpc and result.
        ASSERT_EQ(reply->size(), 3u) << text;
    }
    // This guards that the mutations reach the accept path and not only the refusals.
    EXPECT_GT(accepted, 100) << "the mutations should leave many requests decodable";
}
