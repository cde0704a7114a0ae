#pragma once
// Writing HTML safely. Components write documents through `Html`, which puts
// every text from outside through the escaping that fits where it lands:
// element text, attribute values, checked addresses, script strings inside
// attributes, and JSON inside script elements. Markup itself can only be
// written from string literals of the code (`Fixed`).
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/shell.hpp"
#include "support/json.hpp"

namespace views {

// Text escaped for HTML element content and quoted attribute values.
std::string escapeHtml(std::string_view text);

// The address when its scheme is http or https or it has none (a relative
// address); otherwise the inert "about:invalid#blocked". Tabs and line breaks
// inside the scheme and leading blanks, which browsers ignore, do not hide one.
std::string checkedURL(std::string_view address);

// A double-quoted script string literal of `text`. It never contains '<',
// '>' or '&', so it can close no script element and start no comment.
std::string scriptString(std::string_view text);

// JSON text that is safe inside a script element ("</script>" cannot occur).
std::string scriptJson(const support::Json& value);

// One entry of a class list: its classes apply when `when` holds.
struct ClassEntry {
    std::string_view classes;
    bool when = true;
};

// The classes of the entries that apply, separated by single blanks.
std::string classList(std::initializer_list<ClassEntry> entries);

// A compile-time constant text: fixed markup or script of the code itself.
struct Fixed {
    consteval Fixed(const char* literal) : text(literal) {}
    std::string_view text;
};

// Classes of an element that look different in the two themes. The page
// swaps the two variants when the theme store's value changes; the host
// renders the variant of the page's theme.
struct Themed {
    Fixed base;
    Fixed dark;
    Fixed light;
};

// Writes a document into a response.
class Html {
public:
    Html(shell::Response& out, std::string theme) : out_(out), theme_(std::move(theme)) {}

    // The page's theme as rendered: "light" selects the light look.
    bool light() const { return theme_ == "light"; }
    const std::string& theme() const { return theme_; }

    // Fixed markup or script, written as it is.
    Html& raw(Fixed markup);
    // Element text.
    Html& text(std::string_view text);
    Html& number(int64_t value);
    // ` name="value"` with the value escaped.
    Html& attr(Fixed name, std::string_view value);
    // ` name="address"` with the address checked (see checkedURL), then escaped.
    Html& url(Fixed name, std::string_view address);
    // ` name="function("arg", ...)"`: each argument quoted as a script
    // string, the whole then escaped for the attribute.
    Html& call(Fixed name, Fixed function, std::initializer_list<std::string_view> args);
    // ` class="..."` from conditional entries.
    Html& classes(std::initializer_list<ClassEntry> entries);
    // ` class="base variant"` with the variant of the page's theme, and the
    // binding ` :class="{...}"` that swaps the variants with the theme store.
    Html& themed(const Themed& classes);
    // JSON inside a script element.
    Html& json(const support::Json& value);

private:
    shell::Response& out_;
    std::string theme_;
};

}  // namespace views
