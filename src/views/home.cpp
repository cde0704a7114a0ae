/*
 * Renders the signed-in home page by wrapping Content in the shared Layout and returning the
 * Html's result, which carries the first failure met while writing. Content nests the themed main
 * area, which holds the header and a row of news and sidebar, then appends home.js inside the
 * document.
 */
#include "views/home.hpp"

#include "views/header.hpp"
#include "views/layout.hpp"
#include "views/news.hpp"
#include "views/sidebar.hpp"
#include "views/theme_classes.hpp"

namespace views {

namespace {

void Content(Html& h, const model::HomePage& page, const config::Config& config) {
    h.el("div").attr("class", "flex-1 min-h-0 flex flex-col").children([&] {
        h.el("div").attr("class", "flex-1 min-h-0 flex").children([&] {
            h.el("div").themed(theme::kHomeMain).children([&] {
                Header(h);
                h.el("div").attr("class", "flex-1 min-h-0 flex").children([&] {
                    // min-w-0 with flex-1 lets the news column shrink beside the sidebar, so long
                    // news scrolls inside it (overflow-y-auto) instead of widening the row.
                    h.el("div")
                        .attr("id", "news-area")
                        .attr("class",
                              "flex-1 min-w-0 overflow-y-auto custom-scrollbar p-6 flex flex-col "
                              "gap-6")
                        .children([&] { NewsSection(h, page.news, config); });
                    Sidebar(h, page.status, config);
                });
            });
        });
    });
    // The status fill, its event subscription, the language choice and sign-out.
    h.script("static/js/home.js");
}

}  // namespace

Result<void> Home(std::string& out, const std::string& theme, const model::HomePage& page,
                  const config::Config& config) {
    Html h(out, theme);
    Layout(h, "Halvora Launcher", [&](Html& document) { Content(document, page, config); });
    return h.result();
}

}  // namespace views
