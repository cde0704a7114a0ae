/*
 * Writes the launcher's top bar as markup: the brand on the left, and on the right a row with the
 * clock, server status, version button and two icon buttons, separated by dividers. Each piece is
 * a small function that writes into the same Html in document order, so the order of calls in
 * Header is the order on the page. The page supplies the behaviour: clock.js fills in the clock,
 * and the buttons call window.app methods or a $store handler.
 */
#include "views/header.hpp"

#include <functional>

#include "views/icons.hpp"
#include "views/theme_classes.hpp"

namespace views {

namespace {

// Label and Divider give each section of the row the same themed caption and separator.
void Label(Html& h, Fixed text) {
    h.el("span").themed(theme::kHeaderLabel).text(text.text);
}

void Divider(Html& h) {
    h.el("div").themed(theme::kHeaderDivider);
}

void Brand(Html& h) {
    // The logo sits in a gradient frame: the outer div's 2px padding shows as a border around the
    // inner tile.
    h.el("div").attr("class", "flex items-center gap-3").children([&] {
        h.el("div")
            .attr("class",
                  "w-10 h-10 rounded-xl p-[2px] bg-gradient-to-br from-violet-600 to-pink-600 "
                  "transition-transform duration-300 hover:scale-105")
            .children([&] {
                h.el("div").themed(theme::kHeaderLogoTile).children([&] {
                    h.voidEl("img")
                        .attr("src", "/static/img/Tessel.ico")
                        .attr("alt", "Tessel")
                        .attr("class", "w-6 h-6");
                });
            });
        h.el("div").children([&] {
            h.el("span").themed(theme::kHeaderName).text("Halvora");
            h.el("span").themed(theme::kHeaderTagline).text("Launcher");
        });
    });
}

void Clock(Html& h) {
    h.el("div").children([&] {
        Label(h, "Time (UTC)");
        // The clock span is written empty and carries the id header-clock; tabular numerals keep
        // its width steady as the digits change.
        h.el("span")
            .attr("id", "header-clock")
            .themed(theme::kHeaderValue)
            .attr("style", "font-variant-numeric: tabular-nums");
    });
    // Sets the clock now and every second.
    h.script("static/js/clock.js");
}

// The status is fixed markup: it always reads "Online", with a pinging dot over a solid one.
void ServerStatus(Html& h) {
    h.el("div").children([&] {
        Label(h, "Server Status");
        h.el("span")
            .attr("class", "flex items-center gap-2 text-sm font-bold text-emerald-400")
            .children([&] {
                h.el("span").attr("class", "relative flex w-2 h-2").children([&] {
                    h.el("span").attr("class",
                                      "absolute inline-flex w-full h-full rounded-full "
                                      "bg-emerald-400 opacity-75 animate-ping");
                    h.el("span").attr("class",
                                      "relative inline-flex w-2 h-2 rounded-full bg-emerald-500");
                });
                h.text("Online");
            });
    });
}

void Version(Html& h) {
    // The whole version block is one button, so a click anywhere on it calls
    // window.app.CheckForUpdates().
    h.el("button")
        .attr("type", "button")
        .attr("id", "header-version-container")
        .attr("title", "Protocol Update Check")
        .attr("onclick", "window.app.CheckForUpdates()")
        .attr("class", "group text-left")
        .children([&] {
            h.el("span").attr("class", "flex items-center gap-1").children([&] {
                Label(h, "Version");
                h.el("span").themed(theme::kHeaderRefreshIcon).children([&] {
                    h.raw(icons::kRefresh);
                });
            });
            // The version text is written as v1.0.0 in the span with the id header-version.
            h.el("span").attr("id", "header-version").themed(theme::kHeaderValue).text("v1.0.0");
        });
}

// `clickAttribute` names the handler attribute, so one builder serves both the onclick call into
// window.app and the @click store call; `icon` writes the button's content.
void IconButton(Html& h, Fixed title, Fixed label, Fixed clickAttribute, Fixed click,
                const std::function<void()>& icon) {
    h.el("button")
        .attr("type", "button")
        .attr("title", title.text)
        .attr("aria-label", label.text)
        .attr(clickAttribute, click.text)
        .themed(theme::kHeaderIconButton)
        .children(icon);
}

}  // namespace

void Header(Html& h) {
    h.el("header").themed(theme::kHeader).children([&] {
        Brand(h);
        h.el("div").attr("class", "flex items-center gap-5").children([&] {
            Clock(h);
            Divider(h);
            ServerStatus(h);
            Divider(h);
            Version(h);
            Divider(h);
            // The theme button uses @click with the store toggle, while the settings button below
            // uses a plain onclick.
            IconButton(h, "Interface Phase Shift", "Switch theme", "@click",
                       "$store.theme.toggle()", [&] { icons::themeIcons(h); });
            Divider(h);
            IconButton(h, "Core Configuration", "Settings", "onclick", "window.app.OpenSettings()",
                       [&] {
                           h.el("span").attr("class", "block w-4 h-4").children([&] {
                               h.raw(icons::kGear);
                           });
                       });
        });
    });
}

}  // namespace views
