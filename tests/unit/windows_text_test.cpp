// Texts exchanged with Windows programs: command lines and tool output.
#include <gtest/gtest.h>

#include "platform/machine_ids/wmic_output.hpp"
#include "platform/process/process.hpp"

// Each expected line is what the Windows runtime splits back into the given arguments: an argument
// that is empty or holds a space, tab, newline or quote is quoted, a quote inside becomes
// backslash-quote, and backslashes are doubled only before a quote, the closing one included.
TEST(WindowsCommandLine, ArgumentsSurviveTheRuntimesSplitting) {
    struct Case {
        std::vector<std::string> args;
        const char* line;
    } cases[] = {
        {{"gf", "2"}, "prog gf 2"},
        {{""}, "prog \"\""},
        {{"two words"}, "prog \"two words\""},
        {{"say \"hi\""}, "prog \"say \\\"hi\\\"\""},
        {{"C:\\dir\\"}, "prog C:\\dir\\"},              // no quoting: backslashes stay
        {{"C:\\my dir\\"}, "prog \"C:\\my dir\\\\\""},  // doubled before the closing quote
        {{"a\\\"b"}, "prog \"a\\\\\\\"b\""},            // backslash then quote
        {{"tab\there", "new\nline"}, "prog \"tab\there\" \"new\nline\""},
        {{"/F", "/IM", "DuskvaleClientX.exe"}, "prog /F /IM DuskvaleClientX.exe"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::windowsCommandLine("prog", c.args), c.line) << c.line;
    }
    // The program path is quoted too when it holds a space.
    EXPECT_EQ(platform::windowsCommandLine("C:\\Program Files\\x.exe", {"a"}),
              "\"C:\\Program Files\\x.exe\" a");
}

// Output with the FF FE mark, or laid out as UTF-16 little-endian without one, comes back as
// UTF-8, with an unpaired surrogate becoming U+FFFD; plain bytes, empty input and an odd-length
// string come back unchanged.
TEST(ToolOutput, Utf16IsDecodedAndOtherTextKept) {
    using namespace std::string_literals;
    struct Case {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"UUID\r\nX\r\n", "UUID\r\nX\r\n"},  // plain bytes
        {"\xff\xfe"
         "U\0I\0\r\0\n\0"s,
         "UI\r\n"},  // with its mark
        {"S\0e\0r\0\r\0\n\0"
         "1\0"s,
         "Ser\r\n1"},                                                     // without one
        {"\xff\xfe\xe9\0\x3d\xd8\x00\xde"s, "\xc3\xa9\xf0\x9f\x98\x80"},  // é and an emoji
        {"\xff\xfe\x00\xd8"
         "A\0"s,
         "\xef\xbf\xbd"
         "A"},  // unpaired surrogate
        {"", ""},
        {"odd", "odd"},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::textFromToolOutput(c.bytes), c.text);
}
