// The HTML writer's escaping. Outside text is written as element text, as
// attribute values, as addresses, as script strings inside an attribute and
// as JSON inside a script element. It must never open or end a tag, end a
// quoted attribute or a script element, or give an address a script scheme.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>

#include "check.hpp"
#include "views/html.hpp"

namespace {

std::string render(const std::string& a, const std::string& b, const std::string& c) {
    std::string out;
    views::Html h(out, "dark");
    h.el("div").attr("title", a).children([&] {
        h.text(b);
        h.el("a").url("href", c).call("onclick", "pick", {a, b}).text(c);
        {
            // Named: clang 14 ends a temporary late (at the end of the block)
            // when its statement calls a consteval constructor such as Fixed's.
            auto image = h.voidEl("img");
            image.url("src", a).attr("alt", c);
        }
        h.el("script").children([&] { h.json({{"a", a}, {"list", {b, c}}}); });
    });
    if (!h.result().ok()) std::fprintf(stderr, "%s\n", h.result().error().c_str());
    fuzz::check(h.result().ok(), "the document is complete");
    return out;
}

size_t count(const std::string& text, char c) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), c));
}

// The scheme a browser finds in an attribute's address (lower case), "" when
// it has none: leading C0 controls and blanks are skipped, tabs and line
// breaks ignored, and a scheme is a letter followed by letters, digits, "+",
// "-" or "." up to a ":".
std::string schemeOf(std::string_view address) {
    size_t at = 0;
    while (at < address.size() && static_cast<unsigned char>(address[at]) <= 0x20) ++at;
    std::string scheme;
    for (; at < address.size(); ++at) {
        char c = address[at];
        if (c == '\t' || c == '\n' || c == '\r') continue;
        if (c == ':') return scheme;
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!letter && !(other && !scheme.empty())) return "";
        scheme += static_cast<char>(c | 0x20);
    }
    return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    std::string a = input.ConsumeRandomLengthString(256);
    std::string b = input.ConsumeRandomLengthString(256);
    std::string c = input.ConsumeRemainingBytesAsString();

    std::string page = render(a, b, c);
    std::string empty = render("", "", "");
    for (char markup : {'<', '>'}) {
        fuzz::check(count(page, markup) == count(empty, markup),
                    "outside text opens or ends no tag");
    }
    // Before the script element (whose JSON quotes its texts), no quote either.
    std::string attributes = page.substr(0, page.find("<script>"));
    std::string emptyAttributes = empty.substr(0, empty.find("<script>"));
    for (char quote : {'"', '\''}) {
        fuzz::check(count(attributes, quote) == count(emptyAttributes, quote),
                    "outside text ends no quoted attribute");
    }

    std::string scheme = schemeOf(views::checkedURL(c));
    fuzz::check(scheme.empty() || scheme == "http" || scheme == "https" || scheme == "about",
                "an address has no script scheme");

    std::string literal = views::scriptString(c);
    fuzz::check(literal.size() >= 2 && literal.front() == '"' && literal.back() == '"',
                "a script string is quoted");
    for (size_t at = 1; at + 1 < literal.size(); ++at) {
        char inside = literal[at];
        fuzz::check(inside != '"' && inside != '\n' && inside != '\r' && inside != '<' &&
                        inside != '>' && inside != '&',
                    "a script string does not end early or hold markup");
        if (inside == '\\') ++at;
    }
    return 0;
}
