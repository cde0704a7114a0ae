#include "views/layout.hpp"

#include "views/icons.hpp"
#include "views/theme_classes.hpp"
#include "views/toast.hpp"

namespace views {

namespace {

// Everything from any origin, inline script and style, script evaluation
// (Alpine.js evaluates its attributes), data and blob pictures. The pages'
// own scripts and their one stylesheet come from /static/ on the page's
// origin ('self'); inline style stays for the style attributes that carry
// values of the moment (the progress bar's width) and the toasts' keyframes.
constexpr const char* kContentSecurityPolicy =
    "default-src * 'self' data: blob: 'unsafe-inline' 'unsafe-eval'; script-src * 'self' "
    "'unsafe-inline' 'unsafe-eval'; style-src * 'self' 'unsafe-inline'; img-src * 'self' data: "
    "blob:";

// The stylesheet (compiled at build time) and the shared page script:
// stores, event subscriptions and the hand-shake with the host. That script
// runs here, before the body, so that no event from the host finds the page
// unsubscribed once the body has begun. The pages' scripts are written in
// the document, so only the stylesheet and pictures are fetched; Alpine.js
// comes last in the body and starts once the rest has run.
void Head(Html& h, std::string_view title) {
    h.el("head").children([&] {
        h.voidEl("meta").attr("charset", "UTF-8");
        h.voidEl("meta")
            .attr("name", "viewport")
            .attr("content", "width=device-width, initial-scale=1.0");
        h.voidEl("meta")
            .attr("http-equiv", "Content-Security-Policy")
            .attr("content", kContentSecurityPolicy);
        h.el("title").text(title);
        // The fonts' Latin files are written into the stylesheet: no request
        // of their own, and the first paint already draws the text in them.
        h.voidEl("link").attr("rel", "stylesheet").attr("href", "/static/css/pages.css");
        h.script("static/js/layout.js");
    });
}

void WindowButton(Html& h, Fixed label, Fixed click, const Themed& look, Fixed icon) {
    h.el("button")
        .attr("type", "button")
        .attr("aria-label", label.text)
        .attr("title", label.text)
        .attr("onclick", click.text)
        .themed(look)
        .children([&] { h.raw(icon); });
}

void TitleBar(Html& h) {
    h.el("div").themed(theme::kTitleBar).children([&] {
        h.el("div").attr("class", "flex items-center gap-2 pointer-events-none").children([&] {
            h.voidEl("img")
                .attr("src", "/static/img/logo.png")
                .attr("alt", "")
                .attr("class", "w-4 h-4");
            h.el("span").themed(theme::kTitleBarName).text("Halvora Launcher");
        });
        h.el("div").attr("class", "flex items-center gap-1 [--window-drag:no-drag]").children([&] {
            WindowButton(h, "Minimise", "window.app.MinimizeWindow()", theme::kMinimiseButton,
                         icons::kMinus);
            WindowButton(h, "Close", "window.app.CloseWindow()", theme::kCloseButton,
                         icons::kCross);
        });
    });
}

}  // namespace

void Layout(Html& h, std::string_view title, const std::function<void(Html&)>& child) {
    h.raw("<!DOCTYPE html>\n");
    h.el("html").attr("lang", "en").children([&] {
        Head(h, title);
        h.el("body").flag("x-data").themed(theme::kBody).children([&] {
            Toast(h);
            // The update dialog: fixed markup, the same in both themes.
            h.embedded("static/partials/update-dialog.html");
            // Hidden until the shell names it (the page script shows it).
            h.embedded("static/partials/runtime-notice.html");
            h.el("div")
                .attr("class", "w-screen h-screen flex flex-col overflow-hidden")
                .children([&] {
                    TitleBar(h);
                    h.el("main")
                        .attr("class", "flex-1 min-h-0 flex flex-col overflow-hidden")
                        .children([&] { child(h); });
                });
            h.el("script").children(
                [&] { h.raw("window.themeFromServer = ").json(h.theme()).raw(";"); });
            // Alpine.js last: it starts as soon as it has run, on the whole body.
            h.script("static/vendor/alpine.min.js");
        });
    });
}

}  // namespace views
