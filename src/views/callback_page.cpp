/*
 * Builds both callback pages from one template: a dark, centred page with a heading, one line of
 * text and an inline script that closes the window.
 */
#include "views/callback_page.hpp"

#include "views/html.hpp"

namespace views {

namespace {

// `heading` fills both the title and the h1. `script` is written with raw(), while `heading` and
// `text` go through text().
std::string Page(Fixed heading, std::string_view text, Fixed script) {
    std::string out;
    Html h(out, "dark");
    h.raw("<!DOCTYPE html>");
    h.el("html").children([&] {
        h.el("head").children([&] {
            h.voidEl("meta").attr("charset", "utf-8");
            h.el("title").text(heading.text);
        });
        h.el("body")
            .attr("style",
                  "font-family: sans-serif; text-align: center; padding-top: 50px; "
                  "background: #1a1a1a; color: white;")
            .children([&] {
                h.el("h1").text(heading.text);
                h.el("p").text(text);
                h.el("script").children([&] { h.raw(script); });
            });
    });
    return out;
}

}  // namespace

std::string CallbackSuccessPage() {
    return Page("Login Successful", "You can now close this window and return to the launcher.",
                "window.close();");
}

std::string CallbackFailurePage(std::string_view error) {
    // Unlike the success page, which closes at once, this page waits three seconds before closing,
    // so the error stays on screen for a moment.
    return Page("Login Failed", error, "setTimeout(function () { window.close(); }, 3000);");
}

}  // namespace views
