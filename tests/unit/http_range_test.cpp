#include <gtest/gtest.h>

#include "net/http.hpp"

// Tests net's range helpers: reading a Content-Range value into first, last and total length,
// choosing the validator that guards a resumed download, and adding the headers a resumed request
// needs.
TEST(HttpRange, ContentRangeIsReadOnlyWhenWhole) {
    struct Case {
        const char* value;
        bool valid;
        // Left at zero for invalid cases, which are never compared.
        int64_t first = 0, last = 0, length = 0;
    } cases[] = {
        {"bytes 100-199/200", true, 100, 199, 200},
        {" bytes 0-0/1 ", true, 0, 0, 1},
        {"bytes 5000000000-5000000009/5000000010", true, 5000000000, 5000000009, 5000000010},
        {"bytes 100-199/*", false},  // unknown length
        {"bytes */200", false},      // an unsatisfied range
        {"bytes 200-100/300", false},
        {"bytes 100-200/200", false},  // ends past the whole
        {"bytes -1-5/10", false},
        {"bytes 1-5/10x", false},
        {"bytes 1 -5/10", false},
        {"items 1-5/10", false},
        {"bytes 1-99999999999999999999/100000000000000000000", false},
        {"", false},
    };
    // A value is accepted only with the bytes unit, first <= last < length, a known length and
    // numbers that fit int64; surrounding spaces are allowed, for example " bytes 0-0/1 ".
    for (const Case& c : cases) {
        auto range = net::parseContentRange(c.value);
        ASSERT_EQ(range.has_value(), c.valid) << c.value;
        if (!range) continue;
        EXPECT_EQ(range->first, c.first) << c.value;
        EXPECT_EQ(range->last, c.last) << c.value;
        EXPECT_EQ(range->length, c.length) << c.value;
    }
}

TEST(HttpRange, OnlyStrongTagsOrDatesValidateAResume) {
    struct Case {
        net::Headers headers;
        const char* validator;
    } cases[] = {
        {{{"ETag", "\"abc\""}, {"Last-Modified", "Tue, 15 Dec 2026 10:00:00 GMT"}}, "\"abc\""},
        {{{"etag", "W/\"abc\""}, {"Last-Modified", "Tue, 15 Dec 2026 10:00:00 GMT"}},
         "Tue, 15 Dec 2026 10:00:00 GMT"},
        {{{"ETag", "abc"}}, ""},
        {{}, ""},
    };
    // A strong ETag wins; a weak one (W/) falls back to Last-Modified; header names match in any
    // case; an unquoted ETag with no date gives "".
    for (const Case& c : cases) {
        net::Response head;
        head.headers = c.headers;
        EXPECT_EQ(net::resumeValidator(head), c.validator);
    }

    auto request = net::newRequest("GET", "http://127.0.0.1/file");
    ASSERT_TRUE(request);
    // Asks for everything from byte 4096 onward; under HTTP's If-Range rule, the server sends the
    // whole file when the tag no longer matches.
    net::setResumeFrom(*request, 4096, "\"abc\"");
    EXPECT_EQ(request->headers, (net::Headers{{"Range", "bytes=4096-"}, {"If-Range", "\"abc\""}}));
}
