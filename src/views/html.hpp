#pragma once
// Writing HTML safely. Components write documents through `Html`, which puts
// every text from outside through the escaping that fits where it lands:
// element text, attribute values, checked addresses, script strings inside
// attributes, and JSON inside script elements. Markup itself can only come
// from string literals of the code (`Fixed`) and from files embedded at build
// time. Elements are written through scopes that always end them with the
// end tag of their own start tag.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "support/json.hpp"
#include "support/result.hpp"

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
// renders the variant of the page's theme. The sets live in theme_classes.hpp.
struct Themed {
    Fixed base;
    Fixed dark;
    Fixed light;
};

class Html;

// One element being written, from `Html::el` (an element with content) or
// `Html::voidEl` (a void element such as img or input: attributes only).
// Its start tag stays open for attributes until the content begins. The end
// tag follows the content, or, when no content is given, comes as the
// element goes out of scope: for a temporary, at the end of its statement.
// Write each element within one statement, before the next one starts.
template <bool HasContent>
class BasicElement {
public:
    BasicElement(const BasicElement&) = delete;
    BasicElement& operator=(const BasicElement&) = delete;
    ~BasicElement() { end(); }

    // ` name="value"` with the value escaped.
    BasicElement& attr(Fixed name, std::string_view value);
    // ` name`, a boolean attribute, when `when` holds.
    BasicElement& flag(Fixed name, bool when = true);
    // ` name="address"` with the address checked (see checkedURL), then escaped.
    BasicElement& url(Fixed name, std::string_view address);
    // ` name="function("arg", ...)"`: each argument quoted as a script
    // string, the whole then escaped for the attribute.
    BasicElement& call(Fixed name, Fixed function, std::initializer_list<std::string_view> args);
    // ` class="..."` from conditional entries.
    BasicElement& classes(std::initializer_list<ClassEntry> entries);
    // ` class="base variant"` with the variant of the page's theme, and the
    // binding ` :class="{...}"` that swaps the variants with the theme store.
    BasicElement& themed(const Themed& classes);

    // The content, written by `write` through the same Html, then the end tag.
    template <typename Write>
    void children(Write&& write) requires HasContent;
    // Escaped text as the only content, then the end tag.
    void text(std::string_view text) requires HasContent;

private:
    friend class Html;
    BasicElement(Html& html, Fixed tag);
    bool inStartTag();
    void startContent();
    void end();

    Html& html_;
    std::string_view tag_;
    bool startOpen_ = true;
    bool ended_ = false;
};

using Element = BasicElement<true>;
using VoidElement = BasicElement<false>;

// Writes a document into a text buffer.
class Html {
public:
    Html(std::string& out, std::string theme) : out_(out), theme_(std::move(theme)) {}

    // The page's theme as rendered: "light" selects the light look.
    bool light() const { return theme_ == "light"; }
    const std::string& theme() const { return theme_; }

    // An element `<tag ...>...</tag>` or a void element `<tag ...>`.
    Element el(Fixed tag) { return Element(*this, tag); }
    VoidElement voidEl(Fixed tag) { return VoidElement(*this, tag); }

    // Fixed markup or script, written as it is.
    Html& raw(Fixed markup);
    // An embedded file of fixed markup, such as "static/partials/x.html",
    // written as it is. A missing file fails the rendering.
    Html& embedded(Fixed name);
    // A script element holding an embedded script such as
    // "static/js/x.js", written in the document so that the page needs no
    // request for it. A file that could end the element early fails the
    // rendering.
    Html& script(Fixed name);
    // Element text.
    Html& text(std::string_view text);
    Html& number(int64_t value);
    // JSON inside a script element.
    Html& json(const support::Json& value);

    // Success, or why the document is incomplete: a missing embedded file,
    // or markup that would land inside a start tag (an element or content
    // while another element's start tag is open, an attribute after it has
    // ended). Nothing is written after the first failure.
    Result<void> result() const;

private:
    template <bool>
    friend class BasicElement;

    // Content between elements; fails inside an open start tag.
    void content(std::string_view bytes);
    void write(std::string_view bytes);
    void failWith(std::string message);
    // The embedded file, or nothing after failing the rendering for its absence.
    std::optional<std::string_view> embeddedFile(Fixed name);
    void attr(Fixed name, std::string_view value);
    void call(Fixed name, Fixed function, std::initializer_list<std::string_view> args);
    void themed(const Themed& classes);

    std::string& out_;
    std::string theme_;
    bool startTagOpen_ = false;  // an element's start tag awaits its attributes
    std::string failure_;
};

template <bool HasContent>
template <typename Write>
void BasicElement<HasContent>::children(Write&& write) requires HasContent {
    startContent();
    write();
    end();
}

extern template class BasicElement<true>;
extern template class BasicElement<false>;

}  // namespace views
