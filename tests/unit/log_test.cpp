#include <gtest/gtest.h>

#include <algorithm>

#include "support/log.hpp"
#include "testlib/stderr_capture.hpp"

// Tests that log output cannot be reshaped by logged values: escapeControls rewrites control
// characters and leaves other text, and logf applies this to its arguments while ending each call
// with exactly one line break.
TEST(Log, ControlCharactersAreWrittenOutAndNothingElseChanges) {
    using namespace std::string_view_literals;
    const std::pair<std::string, std::string> cases[] = {
        {"plain text, C:\\games\\client", "plain text, C:\\games\\client"},
        {"a\nb\r\nc\td", "a\\nb\\r\\nc\\td"},
        {std::string("nul\0bell\a esc\x1b[31m del\x7f"sv),
         "nul\\x00bell\\x07 esc\\x1b[31m del\\x7f"},
        {"next line \xC2\x85, csi \xC2\x9B", "next line \\u0085, csi \\u009b"},
        {"kept: \xC2\xA0 \xC3\xA9 \xE2\x80\xA8 \xC2", "kept: \xC2\xA0 \xC3\xA9 \xE2\x80\xA8 \xC2"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(support::escapeControls(text), expected);
}

// An outside value with a line break and a timestamp cannot start a line of its own.
TEST(Log, AnOutsideValueCannotForgeALine) {
    testing_support::StderrCapture log;
    std::string outside = "denied\n2024/01/01 00:00:00 [DiscordLogin] Login process successful";
    logf("[DiscordLogin] Callback error parameter: %s", outside.c_str());
    logf("[Test] own line break at the end\n");
    std::string text = log.text();
    // Exactly two breaks, one per logf call: the first call gets its break added, the second keeps
    // its own without doubling it, and the outside newline is escaped.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    EXPECT_NE(text.find("parameter: denied\\n2024/01/01 00:00:00 [DiscordLogin] Login"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("own line break at the end\n"), std::string::npos) << text;
}
