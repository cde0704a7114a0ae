#include "views/html.hpp"

#include "support/text.hpp"

namespace views {

namespace {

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
        if (c != '\t' && c != '\n' && c != '\r') out += c;
    }
    return out;
}

}  // namespace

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

std::string classList(std::initializer_list<ClassEntry> entries) {
    std::string out;
    for (const auto& entry : entries) {
        if (!entry.when || entry.classes.empty()) continue;
        if (!out.empty()) out += ' ';
        out += entry.classes;
    }
    return out;
}

Html& Html::raw(Fixed markup) {
    out_.write(markup.text);
    return *this;
}

Html& Html::text(std::string_view text) {
    out_.write(escapeHtml(text));
    return *this;
}

Html& Html::number(int64_t value) {
    out_.write(std::to_string(value));
    return *this;
}

Html& Html::attr(Fixed name, std::string_view value) {
    out_.write(" ");
    out_.write(name.text);
    out_.write("=\"");
    out_.write(escapeHtml(value));
    out_.write("\"");
    return *this;
}

Html& Html::url(Fixed name, std::string_view address) {
    return attr(name, checkedURL(address));
}

Html& Html::call(Fixed name, Fixed function, std::initializer_list<std::string_view> args) {
    std::string script(function.text);
    script += '(';
    bool first = true;
    for (std::string_view arg : args) {
        if (!first) script += ", ";
        script += scriptString(arg);
        first = false;
    }
    script += ')';
    return attr(name, script);
}

Html& Html::classes(std::initializer_list<ClassEntry> entries) {
    return attr("class", classList(entries));
}

Html& Html::themed(const Themed& classes) {
    attr("class",
         classList(
             {{classes.base.text}, {classes.dark.text, !light()}, {classes.light.text, light()}}));
    std::string binding = "{";
    auto bind = [&binding](std::string_view variant, std::string_view theme) {
        if (variant.empty()) return;
        if (binding.size() > 1) binding += ", ";
        binding += scriptString(variant) + ": $store.theme.current === " + scriptString(theme);
    };
    bind(classes.dark.text, "dark");
    bind(classes.light.text, "light");
    binding += "}";
    return attr(":class", binding);
}

Html& Html::json(const support::Json& value) {
    out_.write(scriptJson(value));
    return *this;
}

}  // namespace views
