/*
 * Implements the escaping helpers and the Html writer for the views. An Html appends to the
 * caller's string. A BasicElement writes "<tag" when constructed and its attributes while its
 * start tag is open. It writes ">" when content starts, and its end tag when children or text
 * finish, or otherwise in its destructor. Html's startTagOpen_ lets any write see content or a new
 * element landing inside some start tag, while each element's startOpen_ rejects attributes after
 * its own ">". The first misuse or missing embedded file is kept in failure_, after which write
 * appends nothing and result reports it.
 */
#include "views/html.hpp"

#include <algorithm>
#include <cctype>

#include "support/embedded.hpp"
#include "support/text.hpp"

namespace views {

namespace {

// Characters a scheme may hold; checkedURL separately requires the first one to be a letter.
bool isSchemeChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
}

// The address as a browser reads it before finding its scheme: leading
// control characters and blanks dropped, tabs and line breaks removed.
std::string browserView(std::string_view address) {
    size_t start = 0;
    while (start < address.size() && static_cast<unsigned char>(address[start]) <= 0x20) ++start;
    std::string out;
    for (char c : address.substr(start)) {
        // Removed anywhere, not only before the colon, so "ht\ntps:" is read as "https:".
        if (c != '\t' && c != '\n' && c != '\r') out += c;
    }
    return out;
}

// Whether `text` holds "</script" in any case, which ends a script element.
bool endsScriptElement(std::string_view text) {
    constexpr std::string_view kEnd = "</script";
    // Compares each byte, lowered, with the all-lowercase pattern, so "</SCRIPT" matches too.
    auto sameLetter = [](char c, char lower) {
        return std::tolower(static_cast<unsigned char>(c)) == lower;
    };
    return std::search(text.begin(), text.end(), kEnd.begin(), kEnd.end(), sameLetter) !=
           text.end();
}

}  // namespace

// Example: a<b"c becomes a&lt;b&#34;c. Both quote kinds are replaced, so the result fits single-
// or double-quoted attributes.
std::string escapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&#34;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Examples: "\tMAILTO:x" is read as "MAILTO:x", the scheme run stops at the colon at index 6, and
// "mailto" is blocked; "/news/1" (run ends at index 0) and "1x:y" (digit first) count as relative
// and come back unchanged. An allowed address is returned as given, not as its browser view.
std::string checkedURL(std::string_view address) {
    std::string seen = browserView(address);
    size_t end = 0;
    while (end < seen.size() && isSchemeChar(seen[end])) ++end;
    bool hasScheme = end > 0 && end < seen.size() && seen[end] == ':' &&
                     ((seen[0] >= 'a' && seen[0] <= 'z') || (seen[0] >= 'A' && seen[0] <= 'Z'));
    if (!hasScheme) return std::string(address);
    std::string scheme = support::toLowerAscii(seen.substr(0, end));
    if (scheme == "http" || scheme == "https") return std::string(address);
    return "about:invalid#blocked";
}

std::string scriptString(std::string_view text) {
    return scriptJson(support::Json(text));
}

std::string scriptJson(const support::Json& value) {
    return support::dumpJsonHtmlSafe(value);
}

// Example: {{"a"}, {"b", false}, {""}, {"c"}} gives "a c"; skipped and empty entries add no blank.
std::string classList(std::initializer_list<ClassEntry> entries) {
    std::string out;
    for (const auto& entry : entries) {
        if (!entry.when || entry.classes.empty()) continue;
        if (!out.empty()) out += ' ';
        out += entry.classes;
    }
    return out;
}

// Goes through content, so even fixed markup fails the rendering inside an open start tag.
Html& Html::raw(Fixed markup) {
    content(markup.text);
    return *this;
}

std::optional<std::string_view> Html::embeddedFile(Fixed name) {
    auto file = support::embeddedFile(name.text);
    if (!file) failWith("missing embedded file " + std::string(name.text));
    return file;
}

Html& Html::embedded(Fixed name) {
    if (auto file = embeddedFile(name)) content(*file);
    return *this;
}

Html& Html::script(Fixed name) {
    auto file = embeddedFile(name);
    if (!file) return *this;
    // Checked before anything is written, so a rejected script leaves no half-open script element.
    if (endsScriptElement(*file)) {
        failWith("embedded script " + std::string(name.text) + " would end its element");
        return *this;
    }
    el("script").children([&] { content(*file); });
    return *this;
}

Html& Html::text(std::string_view text) {
    content(escapeHtml(text));
    return *this;
}

Html& Html::number(int64_t value) {
    content(std::to_string(value));
    return *this;
}

Html& Html::json(const support::Json& value) {
    content(scriptJson(value));
    return *this;
}

Result<void> Html::result() const {
    if (failure_.empty()) return {};
    return fail(failure_);
}

void Html::content(std::string_view bytes) {
    // The failure is recorded first, so the write below then appends nothing.
    if (startTagOpen_) failWith("content written inside a start tag");
    write(bytes);
}

void Html::write(std::string_view bytes) {
    // After a failure the buffer keeps only what preceded it.
    if (failure_.empty()) out_.append(bytes);
}

void Html::failWith(std::string message) {
    if (failure_.empty()) failure_ = std::move(message);
}

void Html::attr(Fixed name, std::string_view value) {
    // The name is a Fixed literal written as is; only the value is escaped, always inside double
    // quotes.
    write(" ");
    write(name.text);
    write("=\"");
    write(escapeHtml(value));
    write("\"");
}

// Example: function f with args {"a", "b"} builds f("a", "b"), and attr then turns each quote into
// &#34;.
void Html::call(Fixed name, Fixed function, std::initializer_list<std::string_view> args) {
    std::string script(function.text);
    script += '(';
    bool first = true;
    for (std::string_view arg : args) {
        if (!first) script += ", ";
        script += scriptString(arg);
        first = false;
    }
    script += ')';
    attr(name, script);
}

void Html::themed(const Themed& classes) {
    // The class attribute carries base plus the variant of the rendered theme.
    attr("class",
         classList(
             {{classes.base.text}, {classes.dark.text, !light()}, {classes.light.text, light()}}));
    std::string binding = "{";
    auto bind = [&binding](std::string_view variant, std::string_view theme) {
        // An empty variant gets no entry; with both empty the binding is "{}".
        if (variant.empty()) return;
        // Size above 1 means an entry already follows "{".
        if (binding.size() > 1) binding += ", ";
        binding += scriptString(variant) + ": $store.theme.current === " + scriptString(theme);
    };
    bind(classes.dark.text, "dark");
    bind(classes.light.text, "light");
    binding += "}";
    attr(":class", binding);
}

template <bool HasContent>
BasicElement<HasContent>::BasicElement(Html& html, Fixed tag) : html_(html), tag_(tag.text) {
    if (html_.startTagOpen_) {
        html_.failWith("element <" + std::string(tag_) + "> started inside a start tag");
    }
    html_.write("<");
    html_.write(tag_);
    // Html's flag lets content() and the next element's constructor see this open start tag.
    html_.startTagOpen_ = true;
}

template <bool HasContent>
bool BasicElement<HasContent>::inStartTag() {
    if (!startOpen_) html_.failWith("attribute after the start tag of <" + std::string(tag_) + ">");
    return startOpen_;
}

template <bool HasContent>
BasicElement<HasContent>& BasicElement<HasContent>::attr(Fixed name, std::string_view value) {
    if (inStartTag()) html_.attr(name, value);
    return *this;
}

template <bool HasContent>
BasicElement<HasContent>& BasicElement<HasContent>::flag(Fixed name, bool when) {
    if (inStartTag() && when) {
        html_.write(" ");
        html_.write(name.text);
    }
    return *this;
}

template <bool HasContent>
BasicElement<HasContent>& BasicElement<HasContent>::url(Fixed name, std::string_view address) {
    // The address is checked first, then escaped by attr; an & becomes &amp;, which the browser
    // reads back as &.
    return attr(name, checkedURL(address));
}

template <bool HasContent>
BasicElement<HasContent>& BasicElement<HasContent>::call(
    Fixed name, Fixed function, std::initializer_list<std::string_view> args) {
    if (inStartTag()) html_.call(name, function, args);
    return *this;
}

template <bool HasContent>
BasicElement<HasContent>& BasicElement<HasContent>::classes(
    std::initializer_list<ClassEntry> entries) {
    return attr("class", classList(entries));
}

template <bool HasContent>
BasicElement<HasContent>& BasicElement<HasContent>::themed(const Themed& classes) {
    if (inStartTag()) html_.themed(classes);
    return *this;
}

template <bool HasContent>
void BasicElement<HasContent>::text(std::string_view text) requires HasContent {
    startContent();
    html_.text(text);
    end();
}

template <bool HasContent>
void BasicElement<HasContent>::startContent() {
    // Idempotent: the second and later calls write nothing.
    if (!startOpen_) return;
    html_.write(">");
    html_.startTagOpen_ = false;
    startOpen_ = false;
}

template <bool HasContent>
void BasicElement<HasContent>::end() {
    // Keeps the destructor from writing a second end tag after children or text have already ended
    // the element.
    if (ended_) return;
    startContent();
    // A void element gets its ">" here but no end tag.
    if constexpr (HasContent) {
        html_.write("</");
        html_.write(tag_);
        html_.write(">");
    }
    ended_ = true;
}

// The templates are instantiated only here; the header's extern template declarations stop other
// files from instantiating them.
template class BasicElement<true>;
template class BasicElement<false>;

}  // namespace views
