// The sign-in answers (the sign-in and refusal records), the Discord
// exchange's answer and the game-token reply. Every one is read from the
// body's first JSON value, so bytes after a readable value change nothing.
#include "app/launch/launch.hpp"
#include "app/signin/discord.hpp"
#include "check.hpp"

namespace {

// Two lists match only when they have the same length and, at each index, the same Id, Name and
// DisplayName, so the order of accounts counts.
bool sameAccounts(const std::vector<model::Account>& a, const std::vector<model::Account>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].Id != b[i].Id || a[i].Name != b[i].Name || a[i].DisplayName != b[i].DisplayName)
            return false;
    }
    return true;
}

// True when every account's Name and DisplayName is valid UTF-8; an empty list passes.
bool validTexts(const std::vector<model::Account>& accounts) {
    for (const model::Account& account : accounts) {
        if (!fuzz::validUtf8(account.Name) || !fuzz::validUtf8(account.DisplayName)) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string body(fuzz::text(data, size));
    // The added text " ]}trailing" holds bytes that could close an open array or object if a
    // reader went past the first JSON value. The sign-in and token checks require the same result
    // with or without them.
    std::string followed = body + " ]}trailing";

    if (auto record = app::signin::readSignInRecord(body)) {
        fuzz::check(validTexts(record->accounts), "account texts are valid UTF-8");
        auto again = app::signin::readSignInRecord(followed);
        fuzz::check(again && sameAccounts(record->accounts, again->accounts),
                    "bytes after the sign-in record change nothing");
    }
    if (auto refusal = app::signin::readRefusalRecord(body)) {
        fuzz::check(fuzz::validUtf8(refusal->error) && fuzz::validUtf8(refusal->code),
                    "refusal texts are valid UTF-8");
    }
    // With status 200, an answer is checked only when reading it succeeded and it holds a list of
    // accounts.
    auto discord = app::signin::readDiscordAnswer(200, body);
    if (discord && discord->has_value()) {
        fuzz::check(validTexts(**discord), "Discord account texts are valid UTF-8");
    }
    // With status 401, reading must fail for any body at all, and the failure must carry a
    // non-empty message in valid UTF-8.
    auto refused = app::signin::readDiscordAnswer(401, body);
    fuzz::check(!refused && !refused.error().empty() && fuzz::validUtf8(refused.error()),
                "a refused Discord sign-in always has a message");
    if (auto token = app::launch::readTokenReply(body)) {
        fuzz::check(fuzz::validUtf8(*token), "the token is valid UTF-8");
        // The same body followed by the extra bytes must yield a token equal to the first one.
        auto again = app::launch::readTokenReply(followed);
        fuzz::check(again && *again == *token, "bytes after the token reply change nothing");
    }
    return 0;
}
