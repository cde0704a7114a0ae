/*
 * Tests mergeEnvironment, which reduces a list of NAME=value entries so that each name, compared
 * without case, keeps only its last entry. Also tests that processEnvironment copies the current
 * process environment.
 */
#include <gtest/gtest.h>

#include "platform/process/process.hpp"
#include "testlib/test_support.hpp"

using Entries = std::vector<std::string>;

TEST(ProcessEnvironment, LaterEntryWinsWithNamesIgnoringCase) {
    struct Case {
        Entries in, out;
    } cases[] = {
        {{"PATH=/a", "Path=/b"}, {"Path=/b"}},
        {{"A=1", "B=2", "a=3"}, {"B=2", "a=3"}},
        {{"_TNT_SESSION_ID=old", "HOME=/h", "_TNT_ENVIRONMENT=prod", "_tnt_session_id=new"},
         {"HOME=/h", "_TNT_ENVIRONMENT=prod", "_tnt_session_id=new"}},
        {{"K=a=b", "K2=", "NOEQUALS", "=C:=C:\\x", "=C:=D:\\y"}, {"K=a=b", "K2=", "=C:=D:\\y"}},
        {{"AB=1", "A=2", "ABC=3"}, {"AB=1", "A=2", "ABC=3"}},
        {{}, {}},
    };
    // The kept entry sits where the name last appeared (a=3 after B=2). The name ends at the first
    // '=' after its first character, so "=C:" is a name and "K=a=b" keeps a=b as its value.
    // Entries without '=' are dropped, and a name that is the prefix of another stays separate.
    for (const Case& c : cases) EXPECT_EQ(platform::mergeEnvironment(c.in), c.out);
}

TEST(ProcessEnvironment, SetVariableIsSeenInTheCopy) {
    // The value itself contains '=', so the copy must keep everything after the first one.
    testing_support::ScopedEnv set("HALVORA_TEST_VARIABLE", "one=two");
    Entries entries = platform::processEnvironment();
    EXPECT_NE(std::find(entries.begin(), entries.end(), "HALVORA_TEST_VARIABLE=one=two"),
              entries.end());
}
