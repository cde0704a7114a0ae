#include <gtest/gtest.h>

#include "support/json.hpp"
#include "views/html.hpp"

namespace {

// What a browser reads back from an escaped attribute value or element text.
std::string unescapeHtml(std::string text) {
    const std::pair<std::string, std::string> kEntities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&#34;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
    for (const auto& [entity, character] : kEntities) {
        for (size_t at = text.find(entity); at != std::string::npos;
             at = text.find(entity, at + character.size())) {
            text.replace(at, entity.size(), character);
        }
    }
    return text;
}

std::string render(const std::function<void(views::Html&)>& write, std::string theme = "dark") {
    shell::Response out;
    views::Html h(out, std::move(theme));
    write(h);
    return out.body;
}

const std::string kHostile = "\"'><script>alert(1)</script><!--&amp;\u2028";

TEST(Html, TextAndAttributesCannotBreakOut) {
    std::string text = render([](views::Html& h) { h.text(kHostile); });
    EXPECT_EQ(text.find_first_of("<>\"'"), std::string::npos);
    EXPECT_EQ(unescapeHtml(text), kHostile);

    std::string attribute = render([](views::Html& h) { h.attr("title", kHostile); });
    ASSERT_EQ(attribute.substr(0, 8), " title=\"");
    ASSERT_EQ(attribute.back(), '"');
    std::string value = attribute.substr(8, attribute.size() - 9);
    EXPECT_EQ(value.find_first_of("<>\"'"), std::string::npos);
    EXPECT_EQ(unescapeHtml(value), kHostile);
}

TEST(Html, OnlyWebAndRelativeAddressesPass) {
    const std::pair<std::string, bool> kCases[] = {
        {"http://127.0.0.1/x?y=1&z=2", true},
        {"HTTPS://example.com/a.png", true},
        {"/news/5", true},
        {"news/5?at=10:30", true},
        {"//cdn.example/x.png", true},
        {"", true},
        {"javascript:alert(1)", false},
        {"JaVaScRiPt:alert(1)", false},
        {"  javascript:alert(1)", false},
        {"\x01javascript:alert(1)", false},
        {"java\tscript:alert(1)", false},
        {"java\nscript:alert(1)", false},
        {"data:text/html,<script>alert(1)</script>", false},
        {"vbscript:msgbox", false},
        {"mailto:someone@example.com", false},
        {"file:///etc/passwd", false},
    };
    for (const auto& [address, allowed] : kCases) {
        std::string checked = views::checkedURL(address);
        EXPECT_EQ(checked == address, allowed) << address;
        if (!allowed) {
            EXPECT_EQ(checked, "about:invalid#blocked") << address;
        }
    }
    std::string attribute =
        render([](views::Html& h) { h.url("src", "http://x/?url=\"><script>"); });
    EXPECT_EQ(attribute, " src=\"http://x/?url=&#34;&gt;&lt;script&gt;\"");
}

TEST(Html, CallArgumentsAreScriptStringsInsideTheAttribute) {
    std::string attribute = render([](views::Html& h) {
        h.call("onclick", "window.app.OpenURL", {kHostile, "second"});
    });
    const std::string prefix = " onclick=\"";
    ASSERT_EQ(attribute.substr(0, prefix.size()), prefix);
    std::string value = attribute.substr(prefix.size(), attribute.size() - prefix.size() - 1);
    EXPECT_EQ(value.find_first_of("<>\"'"), std::string::npos);

    // The browser unescapes the attribute and runs: window.app.OpenURL("...", "second")
    std::string script = unescapeHtml(value);
    const std::string call = "window.app.OpenURL(";
    ASSERT_EQ(script.substr(0, call.size()), call);
    ASSERT_EQ(script.back(), ')');
    auto arguments =
        support::parseJson("[" + script.substr(call.size(), script.size() - call.size() - 1) + "]");
    ASSERT_TRUE(arguments.has_value());
    EXPECT_EQ(*arguments, support::Json::array({kHostile, "second"}));
}

TEST(Html, JsonInsideAScriptCannotCloseIt) {
    support::Json value = {{"title", "</script><script>alert(1)</script>"},
                           {"comment", "<!-- </SCRIPT "},
                           {"bad", std::string("\xff\xfe", 2)}};
    std::string text = render([&](views::Html& h) { h.json(value); });
    EXPECT_EQ(text.find('<'), std::string::npos);
    EXPECT_EQ(text.find('>'), std::string::npos);
    auto parsed = support::parseJson(text);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ((*parsed)["title"], value["title"]);
    EXPECT_EQ((*parsed)["comment"], value["comment"]);
    EXPECT_EQ(views::scriptString("a\"b</script>"), "\"a\\\"b\\u003c/script\\u003e\"");
}

TEST(Html, ClassListsKeepOnlyTheEntriesThatApply) {
    EXPECT_EQ(views::classList({{"a b"}, {"c", false}, {""}, {"d", true}}), "a b d");
    EXPECT_EQ(views::classList({{"x", false}}), "");
    EXPECT_EQ(render([](views::Html& h) {
                  h.classes({{"p-2"}, {"hidden", false}});
              }),
              " class=\"p-2\"");
}

TEST(Html, ThemedClassesRenderTheVariantOfThePageAndBindBoth) {
    views::Themed look{"p-2", "bg-black", "bg-white text-black"};
    std::string binding =
        " :class=\"{&#34;bg-black&#34;: $store.theme.current === &#34;dark&#34;, "
        "&#34;bg-white text-black&#34;: $store.theme.current === &#34;light&#34;}\"";
    EXPECT_EQ(render([&](views::Html& h) { h.themed(look); }, "dark"),
              " class=\"p-2 bg-black\"" + binding);
    EXPECT_EQ(render([&](views::Html& h) { h.themed(look); }, "light"),
              " class=\"p-2 bg-white text-black\"" + binding);
    // Anything but "light" is the dark look.
    EXPECT_EQ(render([&](views::Html& h) { h.themed(look); }, "sepia"),
              " class=\"p-2 bg-black\"" + binding);
}

}  // namespace
