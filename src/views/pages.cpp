// Plain sign-in and home documents: they carry the bridge, show the state and
// report readiness to the host.
#include "views/pages.hpp"

#include "views/html.hpp"

namespace views {

namespace {

// Theme "light" gets the light colours; any other string, empty included, gets the dark ones. The
// title is escaped but body is inserted as given, so callers escape their own text. The load
// script calls AppReady only when window.app exists, so the page still loads without the host
// bridge.
std::string document(const std::string& theme, const std::string& title, const std::string& body) {
    bool light = theme == "light";
    return "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
           escapeHtml(title) + "</title><style>body{margin:0;font-family:sans-serif;padding:48px;" +
           (light ? "background:#f8fafc;color:#0f172a" : "background:#020617;color:#e2e8f0") +
           "}</style></head><body>" + body +
           "<script>addEventListener('load',()=>window.app&&window.app.AppReady());</script>"
           "</body></html>";
}

}  // namespace

// data-page on the heading names which of the two pages is shown.
Result<void> Login(shell::Response& out, const std::string& theme) {
    out.write(document(theme, "Halvora Launcher",
                       "<h1 id=\"page\" data-page=\"login\">Sign in</h1>"));
    return {};
}

// Status and speed are escaped, and progress is printed as a plain integer. Each news title
// becomes one list item in order; an empty vector gives an empty list.
Result<void> Home(shell::Response& out, const std::string& theme, const std::vector<News>& news,
                  const std::string& status, int progress, const std::string& speed) {
    std::string body = "<h1 id=\"page\" data-page=\"home\">Home</h1><p id=\"status\">" +
                       escapeHtml(status) + "</p><p id=\"progress\">" + std::to_string(progress) +
                       "</p><p id=\"speed\">" + escapeHtml(speed) + "</p><ul>";
    for (const auto& item : news) body += "<li>" + escapeHtml(item.Title) + "</li>";
    out.write(document(theme, "Halvora Launcher", body + "</ul>"));
    return {};
}

}  // namespace views
