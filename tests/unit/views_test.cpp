/*
 * Tests the rendered login, home and callback pages. It checks that each theme binding is sent
 * with the class variant of the rendered theme, and that the compiled stylesheet has a rule for
 * every class of both themes. User text, the theme and image links must be escaped, progress must
 * gate the play and repair buttons, and the markup must be balanced and load only embedded files.
 * The helpers render with a fixed config and cut out inline scripts by plain string search. They
 * read start tags and attributes with regular expressions, unescaping values as a browser would.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <regex>
#include <set>
#include <sstream>

#include "support/embedded.hpp"
#include "testlib/html_text.hpp"
#include "views/callback_page.hpp"
#include "views/home.hpp"
#include "views/login.hpp"

using testing_support::unescapeHtml;

namespace {

// Fixed URLs, so news links and image proxy addresses can be matched exactly.
config::Config testConfig() {
    config::Config config;
    config.WebsiteURL = "http://site.test";
    config.CommunityURL = "http://community.test/invite";
    config.ImageProxyURL = "http://proxy.test/image";
    return config;
}

std::string renderLogin(const std::string& theme) {
    std::string out;
    // A failed status is recorded as a test failure, but whatever was written is still returned.
    EXPECT_TRUE(views::Login(out, theme, testConfig()).ok());
    return out;
}

std::string renderHome(const std::string& theme, const std::vector<model::News>& news = {},
                       int progress = 42, const std::string& status = "Checking files...",
                       const std::string& speed = "1.5 MB/s") {
    std::string out;
    // The page gets the news list and a status made of text, progress and speed, in that order.
    model::HomePage page{news, {status, progress, speed}};
    EXPECT_TRUE(views::Home(out, theme, page, testConfig()).ok());
    return out;
}

// The texts of a document's script elements, in order, and the document
// without them. Found without regular expressions: the scripts are long.
struct Scripts {
    std::vector<std::string> texts;
    std::string rest;
};

Scripts splitScripts(const std::string& html) {
    Scripts out;
    size_t from = 0;
    // Cuts out each <script>...</script> pair; 8 and 9 are the lengths of the two tags, so a
    // script tag at offset 10 has its text starting at 18.
    for (size_t start; (start = html.find("<script>", from)) != std::string::npos;) {
        size_t end = html.find("</script>", start);
        // An unclosed script stops the search, and everything from it on stays in rest.
        if (end == std::string::npos) break;
        out.rest += html.substr(from, start - from);
        out.texts.push_back(html.substr(start + 8, end - start - 8));
        from = end + 9;
    }
    // The markup after the last script.
    out.rest += html.substr(from);
    return out;
}

std::string withoutScripts(const std::string& html) {
    return splitScripts(html).rest;
}

// The value of attribute `name` of `tag` as the browser reads it; "" when absent.
std::string attribute(const std::string& tag, const std::string& name) {
    std::smatch found;
    // Colons in the name are escaped for the pattern. Whitespace must come before the name, so
    // looking up "class" never matches inside ":class".
    std::regex pattern("\\s" + std::regex_replace(name, std::regex(":"), "\\:") + "=\"([^\"]*)\"");
    // Only the first double-quoted occurrence is read; a single-quoted or unquoted value counts as
    // absent.
    return std::regex_search(tag, found, pattern) ? unescapeHtml(found[1].str()) : "";
}

// Words split on whitespace into a set, so order and repeats do not matter.
std::set<std::string> words(const std::string& text) {
    std::set<std::string> out;
    std::istringstream in(text);
    for (std::string word; in >> word;) out.insert(word);
    return out;
}

// The class sets of a theme binding (`:class`) with the theme each is bound to.
std::vector<std::pair<std::string, std::string>> variantsOf(const std::string& binding) {
    // Each entry is a JSON string literal, escapes allowed, followed by a comparison with dark or
    // light.
    std::regex entryPattern(
        R"re(("(?:[^"\\]|\\.)*"): \$store\.theme\.current === "(dark|light)")re");
    std::vector<std::pair<std::string, std::string>> out;
    for (auto entry = std::sregex_iterator(binding.begin(), binding.end(), entryPattern);
         entry != std::sregex_iterator(); ++entry) {
        // The quoted key is parsed as JSON so its escapes are undone.
        auto variant = support::parseJson((*entry)[1].str());
        EXPECT_TRUE(variant && variant->is_string()) << binding;
        if (variant && variant->is_string()) {
            out.emplace_back((*entry)[2].str(), variant->get<std::string>());
        }
    }
    return out;
}

// The start tags of a document's elements, scripts left out.
std::vector<std::string> startTags(const std::string& html) {
    std::string markup = withoutScripts(html);
    // Start tags begin with a lower-case letter, so end tags, comments and the doctype are
    // skipped.
    std::regex tagPattern("<[a-z][^>]*>");
    std::vector<std::string> out;
    for (auto tag = std::sregex_iterator(markup.begin(), markup.end(), tagPattern);
         tag != std::sregex_iterator(); ++tag) {
        out.push_back(tag->str());
    }
    return out;
}

// Every element with a theme binding must carry, as sent, exactly the
// variant of the rendered theme.
void expectVariantsOf(const std::string& html, const std::string& theme) {
    int variants = 0;
    for (const std::string& text : startTags(html)) {
        // Elements without a :class binding are not checked.
        std::string binding = attribute(text, ":class");
        if (binding.empty()) continue;
        std::set<std::string> classes = words(attribute(text, "class"));
        std::set<std::string> wanted, other;
        for (const auto& [variantTheme, variant] : variantsOf(binding)) {
            ++variants;
            // Words of the rendered theme's variants go into wanted, and words of the other
            // theme's variants go into other.
            for (const auto& word : words(variant)) {
                (variantTheme == theme ? wanted : other).insert(word);
            }
        }
        for (const auto& word : wanted) EXPECT_TRUE(classes.count(word)) << word << " in " << text;
        for (const auto& word : other) {
            // A word that both themes use is exempt; only words unique to the other theme must be
            // absent.
            if (!wanted.count(word)) {
                EXPECT_FALSE(classes.count(word)) << word << " in " << text;
            }
        }
    }
    // More than 40 bindings guards against the patterns silently matching nothing.
    EXPECT_GT(variants, 40);
}

TEST(Views, BothPagesAreSentInTheVariantOfTheirTheme) {
    for (const std::string theme : {"dark", "light"}) {
        SCOPED_TRACE(theme);
        for (const std::string& page : {renderLogin(theme), renderHome(theme)}) {
            expectVariantsOf(page, theme);
            std::smatch body;
            ASSERT_TRUE(std::regex_search(page, body, std::regex("<body[^>]*>")));
            // The body carries theme-light only when the light theme is rendered.
            EXPECT_EQ(words(attribute(body.str(), "class")).count("theme-light"),
                      theme == "light" ? 1u : 0u);
        }
    }
}

// Whether the compiled stylesheet has a rule whose selector names the class:
// the class with every character outside [A-Za-z0-9_-] escaped, as the
// compiler writes it, and not followed by more of a longer name.
bool hasRuleFor(std::string_view css, const std::string& name) {
    std::string selector = ".";
    for (char c : name) {
        // A character outside [A-Za-z0-9_-] gets a backslash, so hover:x becomes .hover\:x and
        // w-1/2 becomes .w-1\/2.
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') selector += '\\';
        selector += c;
    }
    for (auto at = css.find(selector); at != std::string_view::npos;
         at = css.find(selector, at + 1)) {
        // A match at the very end of the stylesheet counts as complete.
        char next = at + selector.size() < css.size() ? css[at + selector.size()] : '{';
        // The next character must not continue a name or start an escape, so a rule for .p-1 does
        // not count as one for p.
        if (!std::isalnum(static_cast<unsigned char>(next)) && next != '-' && next != '_' &&
            next != '\\') {
            return true;
        }
    }
    return false;
}

// The stylesheet is compiled from the classes found in the sources; a class
// built at run time, or one of the theme set that is not in the document as
// sent, would have no rule.
TEST(Views, TheStylesheetHasARuleForEveryClassOfBothThemes) {
    auto css = support::embeddedFile("static/css/pages.css");
    ASSERT_TRUE(css);
    // "group" only marks the parent that group-hover: classes look at.
    std::set<std::string> classes;
    // The dark login page and the light home page together supply the classes, and both variants
    // of every binding are collected whatever theme was rendered.
    for (const std::string& page : {renderLogin("dark"), renderHome("light")}) {
        for (const std::string& tag : startTags(page)) {
            for (const auto& word : words(attribute(tag, "class"))) classes.insert(word);
            for (const auto& [theme, variant] : variantsOf(attribute(tag, ":class"))) {
                for (const auto& word : words(variant)) classes.insert(word);
            }
        }
    }
    classes.erase("group");
    // More than 150 classes guards against the extraction silently finding nothing.
    EXPECT_GT(classes.size(), 150u);
    for (const auto& name : classes) EXPECT_TRUE(hasRuleFor(*css, name)) << name;
}

TEST(Views, AStoredThemeIsOnlyEverAQuotedString) {
    std::string page = renderLogin("\"</script><script>alert(1)</script>");
    expectVariantsOf(page, "dark");
    EXPECT_NE(page.find("window.themeFromServer = "
                        "\"\\\"\\u003c/script\\u003e\\u003cscript\\u003ealert(1)\\u003c/"
                        "script\\u003e\";"),
              std::string::npos);
    EXPECT_EQ(page.find("<script>alert(1)"), std::string::npos);
}

TEST(Views, NewsCardsFollowTheListAndShowTextAsTyped) {
    std::vector<model::News> news;
    // Seven items with ids 10 to 70 and distinct titles.
    for (int64_t id = 1; id <= 7; ++id) {
        news.push_back(
            {id * 10, "Title " + std::to_string(id), "", "2025-01-0" + std::to_string(id)});
    }
    // A title made of markup and quotes, an image URL with & in its query, and an image value that
    // tries to leave the src attribute.
    news[2].Title = "<b>bold</b> & \"quoted\"";
    news[3].Image = "https://img.test/a.png?w=1&h=2";
    news[4].Image = "\" onerror=\"alert(1)";
    std::string page = renderHome("dark", news);

    std::regex cardPattern("<button type=\"button\" data-news-card[^>]*>");
    std::vector<std::string> clicks;
    for (auto card = std::sregex_iterator(page.begin(), page.end(), cardPattern);
         card != std::sregex_iterator(); ++card) {
        // onclick is read back unescaped, so it must equal the plain call text.
        clicks.push_back(attribute(card->str(), "onclick"));
    }
    ASSERT_EQ(clicks.size(), 7u);
    for (size_t i = 0; i < clicks.size(); ++i) {
        // Each card opens WebsiteURL/news/<id>, in list order.
        EXPECT_EQ(clicks[i], "window.app.OpenURL(\"http://site.test/news/" +
                                 std::to_string((i + 1) * 10) + "\")");
    }
    EXPECT_NE(page.find(">&lt;b&gt;bold&lt;/b&gt; &amp; &#34;quoted&#34;</span>"),
              std::string::npos);
    // Image URLs get the proxy prefix with ?url= and are only HTML-escaped, not URL-encoded: &
    // becomes &amp; and a quote becomes &#34;.
    EXPECT_NE(page.find("src=\"http://proxy.test/image?url=https://img.test/a.png?w=1&amp;h=2\""),
              std::string::npos);
    EXPECT_NE(page.find("src=\"http://proxy.test/image?url=&#34; onerror=&#34;alert(1)\""),
              std::string::npos);
    // Only the two items with a picture have one.
    std::regex picture("<img src=\"http://proxy");
    // Items with an empty Image get no picture.
    EXPECT_EQ(std::distance(std::sregex_iterator(page.begin(), page.end(), picture),
                            std::sregex_iterator()),
              2);
}

TEST(Views, PlayAndRepairAreEnabledOnlyAtFullProgress) {
    // 0, 99 and 100 bracket the 100 threshold.
    for (int progress : {0, 99, 100}) {
        SCOPED_TRACE(progress);
        std::string page = renderHome("dark", {}, progress, "<i>Downloading</i>");
        for (const std::string id : {"play-btn", "repair-btn"}) {
            std::smatch tag;
            ASSERT_TRUE(
                std::regex_search(page, tag, std::regex("<button[^>]*id=\"" + id + "\"[^>]*>")));
            // disabled must be a whole attribute, followed by whitespace or the end of the tag.
            EXPECT_EQ(std::regex_search(tag.str(), std::regex("\\sdisabled[\\s>]")),
                      progress < 100);
        }
        std::string percent = std::to_string(progress) + "%";
        EXPECT_NE(page.find(">" + percent + "</span>"), std::string::npos);
        // The percentage appears both as text and as the width of the bar.
        EXPECT_NE(page.find("style=\"width: " + percent + "\""), std::string::npos);
        // The status is escaped both in the title attribute and in the text.
        EXPECT_NE(
            page.find("title=\"&lt;i&gt;Downloading&lt;/i&gt;\">&lt;i&gt;Downloading&lt;/i&gt;<"),
            std::string::npos);
    }
}

// Every start tag is ended by its own end tag, in order; the style sheet that
// the pages load (the fonts are written into it) is an embedded file, and the
// scripts written into a page are embedded files too, the shared page script
// first and Alpine.js last, apart from the theme the page was rendered with.
TEST(Views, PagesAreWellFormedAndLoadOnlyEmbeddedFiles) {
    // Void elements never get an end tag, so they are never pushed.
    const std::set<std::string> kVoid = {"meta", "link", "img", "input", "br"};
    // News text made of end tags must be escaped; otherwise it would unbalance the markup.
    std::vector<model::News> news = {
        {1, "</span></div><div>", "http://img.test/a.png", "</button>"}};
    for (const std::string theme : {"dark", "light"}) {
        for (const std::string& page :
             {renderLogin(theme), renderHome(theme, news, 100, "</aside>")}) {
            SCOPED_TRACE(theme + " " + page.substr(0, 200));
            Scripts scripts = splitScripts(page);
            const std::string& markup = scripts.rest;
            std::vector<std::string> open;
            // Group 1 marks an end tag, group 2 is the name, and group 3 is the rest of the tag,
            // used to spot self-closing tags.
            std::regex tagPattern("<(/?)([a-zA-Z][a-zA-Z0-9-]*)([^>]*)>");
            for (auto tag = std::sregex_iterator(markup.begin(), markup.end(), tagPattern);
                 tag != std::sregex_iterator(); ++tag) {
                std::string name = (*tag)[2].str(), rest = (*tag)[3].str();
                if ((*tag)[1].length() > 0) {
                    // An end tag must close the innermost element still open.
                    ASSERT_FALSE(open.empty()) << "</" << name << ">";
                    ASSERT_EQ(open.back(), name)
                        << "</" << name << "> ends <" << open.back() << ">";
                    open.pop_back();
                } else if (!kVoid.count(name) && !(rest.size() > 0 && rest.back() == '/')) {
                    open.push_back(name);
                }
            }
            EXPECT_TRUE(open.empty()) << open.size() << " elements left open";

            // Scripts are all inline, so any <script left in the markup would be one with a src.
            EXPECT_EQ(markup.find("<script"), std::string::npos) << "a script that is fetched";
            // Every link to /static/ must name an embedded file, and exactly one such link is
            // present.
            std::regex loaded("<link[^>]*\\shref=\"/(static/[^\"]+)\"");
            int files = 0;
            for (auto use = std::sregex_iterator(markup.begin(), markup.end(), loaded);
                 use != std::sregex_iterator(); ++use, ++files) {
                EXPECT_TRUE(support::embeddedFile((*use)[1].str())) << (*use)[1].str();
            }
            EXPECT_EQ(files, 1);
            // One stylesheet, compiled at build time; no style library runs in the page.
            std::regex link("<link rel=\"stylesheet\"[^>]*>");
            std::vector<std::string> links(
                std::sregex_token_iterator(page.begin(), page.end(), link),
                std::sregex_token_iterator());
            EXPECT_EQ(links, std::vector<std::string>{
                                 "<link rel=\"stylesheet\" href=\"/static/css/pages.css\">"});
            std::vector<std::string> written;
            for (const std::string& text : scripts.texts) {
                std::string name = "the theme";
                for (const char* file :
                     {"static/js/layout.js", "static/js/toast.js", "static/js/login.js",
                      "static/js/clock.js", "static/js/sidebar.js", "static/js/home.js",
                      "static/vendor/alpine.min.js"}) {
                    // A script text equal to an embedded file is named after that file; any other
                    // text must be the theme assignment.
                    if (support::embeddedFile(file) == text) name = file;
                }
                if (name == "the theme") {
                    EXPECT_EQ(text, "window.themeFromServer = \"" + theme + "\";");
                }
                written.push_back(name);
            }
            // At least four scripts: the shared layout script first, the page's own scripts, then
            // the theme assignment, and the vendor script last.
            ASSERT_GE(written.size(), 4u);
            EXPECT_EQ(written.front(), "static/js/layout.js");
            EXPECT_EQ(written[written.size() - 2], "the theme");
            EXPECT_EQ(written.back(), "static/vendor/alpine.min.js");
        }
    }
}

TEST(Views, CallbackPagesShowTheErrorAsText) {
    // The error is HTML-escaped, with ' as &#39; and " as &#34;, so the </script> inside it cannot
    // end anything.
    std::string failure = views::CallbackFailurePage("<b>denied</b> & \"</script>'");
    EXPECT_NE(failure.find("<title>Login Failed</title>"), std::string::npos);
    EXPECT_NE(failure.find("<h1>Login Failed</h1><p>&lt;b&gt;denied&lt;/b&gt; &amp; "
                           "&#34;&lt;/script&gt;&#39;</p>"),
              std::string::npos);
    EXPECT_EQ(failure.find("<b>"), std::string::npos);
    // The failure page closes its window after 3000 ms, while the success page closes it at once.
    EXPECT_NE(failure.find("<script>setTimeout(function () { window.close(); }, 3000);</script>"),
              std::string::npos);

    std::string success = views::CallbackSuccessPage();
    EXPECT_NE(success.find("<h1>Login Successful</h1><p>You can now close this window and return "
                           "to the launcher.</p><script>window.close();</script>"),
              std::string::npos);
    // Both pages share the same inline-styled body.
    for (const std::string& page : {failure, success}) {
        EXPECT_NE(page.find("<body style=\"font-family: sans-serif; text-align: center; "
                            "padding-top: 50px; background: #1a1a1a; color: white;\">"),
                  std::string::npos);
    }
}

}  // namespace
