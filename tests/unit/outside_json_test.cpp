// The rules every decoder of outside JSON shares: invalid UTF-8 reads as
// U+FFFD instead of discarding the body, and member names match without
// regard to case.
#include <gtest/gtest.h>

#include "app/client_files/client_files.hpp"
#include "app/launch/launch.hpp"
#include "app/news/news.hpp"
#include "app/self_update/release.hpp"
#include "app/signin/discord.hpp"
#include "handlers/pipe_protocol.hpp"
#include "support/json.hpp"

namespace {

// The UTF-8 bytes of U+FFFD, the replacement each invalid subpart becomes.
const std::string kFFFD = "\xEF\xBF\xBD";

}  // namespace

TEST(OutsideJson, InvalidSequencesAreReplacedOnePerMaximalSubpart) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},  // valid stays
        {"a\xFFz", "a" + kFFFD + "z"},                                     // stray byte
        {"a\xE2\x82z", "a" + kFFFD + "z"},                                 // cut sequence
        {"\xC0\xAF", kFFFD + kFFFD},                                       // overlong
        {"\xED\xA0\x80", kFFFD + kFFFD + kFFFD},                           // encoded surrogate
        {"\xF4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD},               // beyond U+10FFFF
        {"\xE2\x82", kFFFD},                                               // cut at the end
        {R"("\ud83d\ude00")", R"("\ud83d\ude00")"},                        // escaped pair stays
        {R"("\ud800x\udc00")", R"("\ufffdx\ufffd")"},                      // lone escapes
        {R"("\\ud800")", R"("\\ud800")"},                                  // an escaped backslash
        {R"(\ud800)", R"(\ud800)"},                                        // outside a string
    };
    for (const Case& c : cases) {
        EXPECT_EQ(support::sanitizeJsonText(c.in), c.out) << c.in;
    }
    // parseJson applies the same repair, so a stray byte and a lone low surrogate escape each
    // decode to U+FFFD instead of failing the parse.
    auto parsed = support::parseJson("[\"a\xFF\", \"\\udc00\"]");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, (support::Json{"a" + kFFFD, kFFFD}));
}

TEST(OutsideJson, OneBadByteLosesOnlyItselfInEveryDecoder) {
    // Each decoder below gets one bad byte in one field and must still succeed, with only that
    // byte replaced.
    auto news = app::news::decodeNews(
        "[{\"id\":1,\"title\":\"Bad \xC3 byte\"},{\"id\":2,\"title\":\"ok\"}]");
    ASSERT_TRUE(news);
    ASSERT_EQ(news->size(), 2u);
    EXPECT_EQ((*news)[0].Title, "Bad " + kFFFD + " byte");

    auto record = app::signin::readSignInRecord(
        "{\"accounts\":[{\"id\":7,\"name\":\"K\xE9vin\",\"displayName\":\"K\"}]}");
    ASSERT_TRUE(record);
    ASSERT_EQ(record->accounts.size(), 1u);
    EXPECT_EQ(record->accounts[0].Name, "K" + kFFFD + "vin");

    auto manifest =
        app::client_files::decodeManifest("[{\"Name\":\"caf\xE9.txt\",\"Bytes\":3,\"Hash\":\"\"}]");
    ASSERT_TRUE(manifest);
    EXPECT_EQ((*manifest)[0].Name, "caf" + kFFFD + ".txt");

    auto release = app::self_update::parseRelease("{\"tag_name\":\"v1.2.0\xFF\",\"assets\":[]}");
    ASSERT_TRUE(release.ok()) << release.error();
    EXPECT_EQ(release->version, "1.2.0" + kFFFD);

    auto request = handlers::decodeRequest(
        "{\"id\":1,\"jsonrpc\":\"2.\xFF\",\"method\":\"m\",\"params\":{\"sessionId\":\"s\xFF\"}}");
    ASSERT_TRUE(request.ok()) << request.error();
    EXPECT_EQ(request->sessionId, "s" + kFFFD);
    // jsonrpc keeps its raw JSON text, quotes included, while sessionId is decoded to a plain
    // string.
    EXPECT_EQ(request->jsonrpc, "\"2." + kFFFD + "\"");

    auto token = app::launch::readTokenReply("{\"token\":\"t\xFF\"}");
    ASSERT_TRUE(token.ok()) << token.error();
    EXPECT_EQ(*token, "t" + kFFFD);
}

TEST(OutsideJson, NewsReleaseAndDiscordNamesIgnoreCase) {
    // Member names here differ in case from the names the decoder expects, yet every field is
    // filled.
    auto news = app::news::decodeNews(R"([{"ID":3,"Title":"T","IMAGE":"i","Created_At":"c"}])");
    ASSERT_TRUE(news);
    EXPECT_EQ((*news)[0].ID, 3);
    EXPECT_EQ((*news)[0].Title, "T");
    EXPECT_EQ((*news)[0].Image, "i");
    EXPECT_EQ((*news)[0].CreatedAt, "c");

    auto release = app::self_update::parseRelease(
        R"({"Tag_Name":"v2.0","ASSETS":[{"Name":"a.exe","Browser_Download_URL":"u",)"
        R"("Digest":"sha256:)" +
        std::string(64, 'A') + R"("}]})");
    ASSERT_TRUE(release.ok()) << release.error();
    EXPECT_EQ(release->version, "2.0");
    ASSERT_EQ(release->assets.size(), 1u);
    EXPECT_EQ(release->assets[0].url, "u");
    // The uppercase hex after "sha256:" is stored lowercased.
    EXPECT_EQ(release->assets[0].sha256, std::string(64, 'a'));

    auto accounts = app::signin::readDiscordAnswer(200, R"({"Accounts":[{"ID":4.7,"Name":"n"}]})");
    ASSERT_TRUE(accounts.ok()) << accounts.error();
    ASSERT_TRUE(accounts->has_value());
    ASSERT_EQ((*accounts)->size(), 1u);
    // The JSON ID 4.7 becomes Id 4, so the fraction is dropped.
    EXPECT_EQ((**accounts)[0].Id, 4);
    EXPECT_EQ((**accounts)[0].Name, "n");
    // A 401 answer turns its ERROR member into the error text, matched in any case.
    auto refused = app::signin::readDiscordAnswer(401, R"({"ERROR":"Banned"})");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Banned");
}

// readTokenReply decodes only the first JSON value and ignores what follows. null, a missing token
// or a null token give "". An empty body, an array, a bare string, a non-string token or an
// unfinished object fail.
TEST(OutsideJson, TokenReplyIsTheFirstValueOfTheBody) {
    struct Case {
        const char* body;
        const char* token;  // nullptr: a decoding failure
    } cases[] = {
        {R"({"token":"abc"})", "abc"},
        {"null", ""},
        {R"({"Token":"abc"} {"token":"later"})", "abc"},
        {R"({"token":"abc"}garbage)", "abc"},
        {R"({"other":1})", ""},
        {R"({"token":null})", ""},
        {"", nullptr},
        {"[]", nullptr},
        {R"("abc")", nullptr},
        {R"({"token":5})", nullptr},
        {R"({"token":"abc")", nullptr},
    };
    for (const Case& c : cases) {
        auto token = app::launch::readTokenReply(c.body);
        EXPECT_EQ(token.ok(), c.token != nullptr) << c.body;
        if (token.ok() && c.token) {
            EXPECT_EQ(*token, c.token) << c.body;
        }
    }
}

// Deep nesting is refused before a value is built (a 2 MB pipe request of
// nested arrays cost 152 MiB); brackets inside strings do not count.
TEST(OutsideJson, NestingDeeperThanTheLimitIsRefused) {
    // Builds `depth` opening brackets, then `inside`, then as many closing brackets.
    auto nested = [](size_t depth, const std::string& inside = "") {
        return std::string(depth, '[') + inside + std::string(depth, ']');
    };
    const size_t limit = support::kMaxJsonDepth;
    EXPECT_TRUE(support::parseJson(nested(limit)));
    EXPECT_FALSE(support::parseJson(nested(limit + 1)));
    // Objects count toward the depth too: one object around `limit` arrays is one level too deep.
    EXPECT_FALSE(support::parseJson("{\"a\":" + nested(limit) + "}"));
    // Brackets inside a string, even after an escaped quote, are not counted.
    EXPECT_TRUE(support::parseJson("[\"" + std::string(200, '[') + "\\\"[{\"]"));
    // Depth is the deepest path, not the total number of brackets: two siblings at limit - 1
    // inside one array stay within the limit.
    EXPECT_TRUE(support::parseJson("[" + nested(limit - 1) + "," + nested(limit - 1) + "]"));
    EXPECT_FALSE(support::parseFirstJson(nested(limit + 1)));
    // parseFirstJson stops after the first value, so a second value that is too deep is never
    // read.
    EXPECT_TRUE(support::parseFirstJson(nested(limit) + nested(limit + 1)));
    // The parser ends its input at a NUL: what follows is neither read nor counted.
    using namespace std::string_literals;
    EXPECT_EQ(support::parseJson("2\t\0\t"s + nested(limit + 1)), support::Json(2));

    std::string request =
        R"({"id":1,"method":"ClientLibrary.initSession","params":)" + nested(1'000'000) + "}";
    auto decoded = handlers::decodeRequest(request);
    EXPECT_FALSE(decoded);
}
