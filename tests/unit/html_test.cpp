/*
 * Checks that views::Html escapes text, attribute values, URLs, script call arguments and JSON so
 * outside input cannot leave its context. Each test builds an Html over a local string and a theme
 * name, drives it through its element builders, and then inspects both the written text and
 * result(). An element's end tag is written once its builder is finished, for example when a
 * temporary builder dies at the end of the statement. Opening other markup inside a still-open
 * start tag, embedding a missing file, or embedding a script that would end its own element makes
 * result() fail, and nothing more is written.
 */
#include <gtest/gtest.h>

#include "support/embedded.hpp"
#include "support/json.hpp"
#include "testlib/html_text.hpp"
#include "views/html.hpp"

using testing_support::unescapeHtml;

namespace {

// Runs `write` against a fresh Html that appends to a local string, then returns everything
// written; the theme defaults to "dark".
std::string render(const std::function<void(views::Html&)>& write, std::string theme = "dark") {
    std::string out;
    views::Html h(out, std::move(theme));
    write(h);
    return out;
}

// Holds both quote kinds, tag closers, a script element, a comment opener, an already escaped
// entity and U+2028, so one value exercises every context's escaping.
const std::string kHostile = "\"'><script>alert(1)</script><!--&amp;\u2028";

// The attributes that `write` gives an element, as written into its start tag.
std::string attributes(const std::function<void(views::VoidElement&)>& write,
                       std::string theme = "dark") {
    std::string tag = render(
        [&](views::Html& h) {
            // The named builder stays alive until the lambda returns, so `write` adds attributes
            // while the img start tag is still open.
            auto img = h.voidEl("img");
            write(img);
        },
        std::move(theme));
    EXPECT_EQ(tag.substr(0, 4), "<img");
    EXPECT_EQ(tag.back(), '>');
    // Strips "<img" and the final ">": for "<img title=\"x\">" the result is " title=\"x\"",
    // starting with the space before the first attribute.
    return tag.substr(4, tag.size() - 5);
}

TEST(Html, TextAndAttributesCannotBreakOut) {
    std::string text = render([](views::Html& h) { h.text(kHostile); });
    // No raw bracket or quote may remain, yet unescaping must give back the exact input, so the
    // escaping loses nothing.
    EXPECT_EQ(text.find_first_of("<>\"'"), std::string::npos);
    EXPECT_EQ(unescapeHtml(text), kHostile);

    std::string attribute =
        attributes([](views::VoidElement& img) { img.attr("title", kHostile); });
    ASSERT_EQ(attribute.substr(0, 8), " title=\"");
    ASSERT_EQ(attribute.back(), '"');
    // Drops the 8-character prefix and the closing quote, leaving size minus 9 characters of
    // value.
    std::string value = attribute.substr(8, attribute.size() - 9);
    EXPECT_EQ(value.find_first_of("<>\"'"), std::string::npos);
    EXPECT_EQ(unescapeHtml(value), kHostile);
}

TEST(Html, OnlyWebAndRelativeAddressesPass) {
    // Web schemes in any case, relative and protocol-relative paths, and the empty string pass
    // unchanged; every other scheme is refused, even when hidden behind leading spaces, a control
    // character or an embedded tab or newline.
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
            // A refused address is replaced by a fixed inert URL rather than dropped, so the
            // attribute still renders.
            EXPECT_EQ(checked, "about:invalid#blocked") << address;
        }
    }
    std::string attribute =
        attributes([](views::VoidElement& img) { img.url("src", "http://x/?url=\"><script>"); });
    // A passing URL is still attribute-escaped: the quote becomes &#34; and the angle brackets
    // become entities.
    EXPECT_EQ(attribute, " src=\"http://x/?url=&#34;&gt;&lt;script&gt;\"");
}

TEST(Html, CallArgumentsAreScriptStringsInsideTheAttribute) {
    std::string attribute = attributes([](views::VoidElement& img) {
        // call() writes a script call whose arguments are built from C++ strings, even when they
        // hold hostile text.
        img.call("onclick", "window.app.OpenURL", {kHostile, "second"});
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
    // With no '<' or '>' anywhere, neither "</script" nor "<!--" can end or alter the enclosing
    // script element.
    EXPECT_EQ(text.find('<'), std::string::npos);
    EXPECT_EQ(text.find('>'), std::string::npos);
    // The invalid bytes under "bad" are not compared; the test only requires that the whole output
    // still parses.
    auto parsed = support::parseJson(text);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ((*parsed)["title"], value["title"]);
    EXPECT_EQ((*parsed)["comment"], value["comment"]);
    EXPECT_EQ(views::scriptString("a\"b</script>"), "\"a\\\"b\\u003c/script\\u003e\"");
}

TEST(Html, ClassListsKeepOnlyTheEntriesThatApply) {
    // An entry without a flag is kept, false entries and empty names are dropped, and a name
    // containing a space is kept as one entry.
    EXPECT_EQ(views::classList({{"a b"}, {"c", false}, {""}, {"d", true}}), "a b d");
    EXPECT_EQ(views::classList({{"x", false}}), "");
    EXPECT_EQ(attributes([](views::VoidElement& img) {
                  img.classes({{"p-2"}, {"hidden", false}});
              }),
              " class=\"p-2\"");
}

TEST(Html, ThemedClassesRenderTheVariantOfThePageAndBindBoth) {
    // Holds base classes, dark classes and light classes; the class attribute joins the base with
    // the variant for the Html's theme, and :class lets the browser switch between both variants
    // through $store.theme.current.
    views::Themed look{"p-2", "bg-black", "bg-white text-black"};
    std::string binding =
        " :class=\"{&#34;bg-black&#34;: $store.theme.current === &#34;dark&#34;, "
        "&#34;bg-white text-black&#34;: $store.theme.current === &#34;light&#34;}\"";
    EXPECT_EQ(attributes([&](views::VoidElement& img) { img.themed(look); }, "dark"),
              " class=\"p-2 bg-black\"" + binding);
    EXPECT_EQ(attributes([&](views::VoidElement& img) { img.themed(look); }, "light"),
              " class=\"p-2 bg-white text-black\"" + binding);
    // Anything but "light" is the dark look.
    EXPECT_EQ(attributes([&](views::VoidElement& img) { img.themed(look); }, "sepia"),
              " class=\"p-2 bg-black\"" + binding);
}

TEST(Html, ElementsAlwaysEndWithTheirOwnTag) {
    const std::pair<std::function<void(views::Html&)>, std::string> kCases[] = {
        {[](views::Html& h) { h.el("div").attr("id", "a"); }, "<div id=\"a\"></div>"},
        {[](views::Html& h) { h.el("p").text(kHostile); },
         "<p>" + views::escapeHtml(kHostile) + "</p>"},
        {[](views::Html& h) {
             // children() closes the start tag, runs the callback for the nested content, then
             // writes the end tag; void elements get no end tag, and a false flag is left out.
             h.el("ul").flag("x-data").children([&] {
                 h.el("li").text("one");
                 h.voidEl("br");
                 h.el("li").flag("hidden").flag("disabled", false).children([&] {
                     h.el("b").children([&] { h.number(-7).raw("%"); });
                 });
             });
         },
         "<ul x-data><li>one</li><br><li hidden><b>-7%</b></li></ul>"},
        {[](views::Html& h) { h.voidEl("input").flag("required").attr("value", "<\"x\">"); },
         "<input required value=\"&lt;&#34;x&#34;&gt;\">"},
    };
    for (const auto& [write, expected] : kCases) {
        std::string out;
        views::Html h(out, "dark");
        write(h);
        EXPECT_EQ(out, expected);
        // A correct nesting leaves result() successful.
        EXPECT_TRUE(h.result().ok());
    }
}

// An element started, or content written, inside another element's open
// start tag would corrupt the markup: the rendering fails and stops there.
TEST(Html, MarkupInsideAnOpenStartTagFailsTheRendering) {
    const std::function<void(views::Html&)> kMisuses[] = {
        [](views::Html& h) {
            // Each misuse keeps `outer` as a named builder, so its start tag is still open when
            // the next markup arrives.
            auto outer = h.el("div");
            h.el("span").text("inner");
        },
        [](views::Html& h) {
            auto outer = h.el("div");
            h.text("inner");
        },
        [](views::Html& h) {
            auto outer = h.el("div");
            outer.text("content");
            // Writing content has already closed the start tag, so a later attribute has no place
            // to go.
            outer.attr("id", "late");
        },
    };
    for (const auto& misuse : kMisuses) {
        std::string out;
        {
            // The scope destroys h before out is checked, so anything written while closing counts
            // too.
            views::Html h(out, "dark");
            misuse(h);
            EXPECT_FALSE(h.result().ok());
        }
        // Nothing from the misuse or after it reaches the output.
        EXPECT_EQ(out.find("inner"), std::string::npos) << out;
        EXPECT_EQ(out.find("late"), std::string::npos) << out;
    }
}

TEST(Html, EmbeddedMarkupIsWrittenAsItIsAndAMissingFileFails) {
    std::string out;
    views::Html h(out, "dark");
    // Embedded markup is copied byte for byte between the surrounding tags.
    h.el("div").children([&] { h.embedded("static/index.html"); });
    EXPECT_TRUE(h.result().ok());
    EXPECT_EQ(out, "<div>" + std::string(*support::embeddedFile("static/index.html")) + "</div>");

    std::string missing;
    views::Html broken(missing, "dark");
    // After the failure, the chained raw() writes nothing, so the output stays empty and the error
    // names the file.
    broken.embedded("static/partials/none.html").raw("<p>after</p>");
    EXPECT_FALSE(broken.result().ok());
    EXPECT_NE(broken.result().error().find("static/partials/none.html"), std::string::npos);
    EXPECT_EQ(missing, "");
}

// A script is written whole into its element; a file holding "</script"
// (the splash page has one) would end the element early and fails instead.
TEST(Html, EmbeddedScriptsAreWrittenInTheirElementUnlessTheyWouldEndIt) {
    std::string out;
    views::Html h(out, "dark");
    h.script("static/js/clock.js");
    EXPECT_TRUE(h.result().ok());
    EXPECT_EQ(out,
              "<script>" + std::string(*support::embeddedFile("static/js/clock.js")) + "</script>");

    // A refused script must fail with the file's name in the error and block later output, so the
    // string stays empty.
    auto expectRefused = [](const std::function<void(views::Html&)>& write, const char* name) {
        std::string refused;
        views::Html broken(refused, "dark");
        write(broken);
        broken.raw("<p>after</p>");
        EXPECT_FALSE(broken.result().ok()) << name;
        EXPECT_NE(broken.result().error().find(name), std::string::npos);
        EXPECT_EQ(refused, "") << name;
    };
    expectRefused([](views::Html& h) { h.script("static/splash.html"); }, "static/splash.html");
    expectRefused([](views::Html& h) { h.script("static/js/none.js"); }, "static/js/none.js");
}

}  // namespace
