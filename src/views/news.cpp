/*
 * Builds the home page's news section: a header row with a heading and a "View All" button, then a
 * three-column grid with one clickable card per item. NewsSection writes HeaderRow once and then
 * Card for each item; Card calls Picture for the image area. Every click goes to
 * window.app.OpenURL with an address built from config.WebsiteURL, while pictures load through
 * config.ImageProxyURL. Colours come from the Themed constants in theme_classes.hpp.
 */
#include "views/news.hpp"

#include "views/icons.hpp"
#include "views/theme_classes.hpp"

namespace views {

namespace {

void HeaderRow(Html& h, const config::Config& config) {
    h.el("div").attr("class", "flex items-center justify-between mb-6").children([&] {
        h.el("div").attr("class", "flex items-center gap-3").children([&] {
            h.el("span").themed(theme::kNewsAccentBar);
            // The id "news-heading" is what NewsSection's aria-labelledby points at, so renaming
            // one without the other leaves the section without its accessible name.
            h.el("h2").attr("id", "news-heading").themed(theme::kNewsHeading).text("Latest News");
        });
        h.el("button")
            .attr("type", "button")
            .attr("id", "news-view-all")
            .call("onclick", "window.app.OpenURL", {config.WebsiteURL})
            .themed(theme::kNewsViewAll)
            .text("View All");
    });
}

void Picture(Html& h, const model::News& item, const config::Config& config) {
    h.el("span").themed(theme::kNewsPicture).children([&] {
        // With an empty Image no img is written, and the picture span's fixed dark background,
        // shade and badge still show. onerror removes a picture that fails to load, which gives
        // the same result.
        if (!item.Image.empty()) {
            h.voidEl("img")
                .url("src", config.ImageProxyURL + "?url=" + item.Image)
                .attr("alt", "")
                .attr("loading", "lazy")
                .attr("onerror", "this.remove()")
                .attr("class",
                      "absolute inset-0 w-full h-full object-cover transition-transform "
                      "duration-[1500ms] ease-out group-hover:scale-110");
        }
        // Shade and badge come after the image so they paint above it, since all three are
        // absolutely placed without a z-index.
        h.el("span").themed(theme::kNewsShade);
        h.el("span").themed(theme::kNewsBadge).text("News");
    });
}

// The card opens WebsiteURL + "/news/" + ID. For example, ID 42 gives "<site>/news/42".
void Card(Html& h, const model::News& item, const config::Config& config) {
    // The "group" class lets the picture's border, its zoom and the title colour react when the
    // whole card is hovered.
    h.el("button")
        .attr("type", "button")
        .flag("data-news-card")
        .attr("class", "group block w-full text-left cursor-pointer")
        .call("onclick", "window.app.OpenURL",
              {config.WebsiteURL + "/news/" + std::to_string(item.ID)})
        .children([&] {
            Picture(h, item, config);
            // The data- flags on title and date give each field a selector that does not depend on
            // the theme classes.
            h.el("span").flag("data-news-title").themed(theme::kNewsTitle).text(item.Title);
            h.el("span").attr("class", "flex items-center gap-1.5").children([&] {
                h.el("span").attr("class", "block w-3.5 h-3.5 text-gray-600").children([&] {
                    h.raw(icons::kClock);
                });
                h.el("span").flag("data-news-date").themed(theme::kNewsDate).text(item.CreatedAt);
            });
        });
}

}  // namespace

void NewsSection(Html& h, const std::vector<model::News>& news, const config::Config& config) {
    h.el("section").attr("aria-labelledby", "news-heading").children([&] {
        HeaderRow(h, config);
        h.el("div").attr("id", "news-grid").attr("class", "grid grid-cols-3 gap-6").children([&] {
            for (const model::News& item : news) Card(h, item, config);
        });
    });
}

}  // namespace views
