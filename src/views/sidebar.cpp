/*
 * Builds the home page's right column in two stacked blocks. The upper block holds the account and
 * language lists and the community banner. The lower block holds the status row, progress bar and
 * action buttons. status.progress feeds three outputs: the percentage text, the progress bar's
 * width and aria value, and whether play and repair are disabled. Controls act only through inline
 * handlers that call window.app methods or page functions, and the trailing script fills the
 * account list and restores the language once the page starts.
 */
#include "views/sidebar.hpp"

#include <array>
#include <string_view>

#include "views/icons.hpp"
#include "views/theme_classes.hpp"

namespace views {

namespace {

// The size 9 must match the names: fewer names would leave empty entries that still render as
// options. Each option's value is its index, so reordering changes the value a given language
// sends to setLanguage.
constexpr std::array<std::string_view, 9> kLanguages = {"English",  "Deutsch", "Français",
                                                        "Italiano", "Polski",  "Español",
                                                        "Русский",  "Čeština", "Türkçe"};

// A labelled list with its chevron; `options` writes the fixed entries.
template <typename Options>
void Select(Html& h, Fixed id, Fixed label, Fixed setup, Fixed change, Options&& options) {
    // The label's for and the select's id both use id.text, so clicking the label focuses the
    // list.
    h.el("div").children([&] {
        h.el("label").attr("for", id.text).themed(theme::kSidebarLabel).text(label.text);
        h.el("div").attr("class", "relative").children([&] {
            h.el("select")
                .attr("id", id.text)
                .themed(theme::kSelect)
                .attr("x-init", setup.text)
                .attr("onchange", change.text)
                .children(options);
            // The chevron is written after the select inside the relative wrapper so it is placed
            // over the list's right edge. Its class set keeps pointer events off, so clicks reach
            // the select.
            h.el("span").themed(theme::kSelectChevron).children([&] {
                h.raw(icons::kChevronDown);
            });
        });
    });
}

// The account list gets an empty options callback, so it is written with no entries and is filled
// by setupAccountList. On change, its value is parsed as a base-10 integer and passed to
// SelectAccount.
void Lists(Html& h) {
    Select(h, "account-select", "Selected Account", "setupAccountList($el)",
           "window.app.SelectAccount(parseInt(this.value, 10))", [] {});
    Select(h, "language-select", "Language", "setupLanguageList($el)", "setLanguage(this.value)",
           [&] {
               // This writes values "0" to "8" in kLanguages order, for example "2" for the third
               // name.
               for (size_t number = 0; number < kLanguages.size(); ++number) {
                   h.el("option").attr("value", std::to_string(number)).text(kLanguages[number]);
               }
           });
}

// Opens config.CommunityURL through the host bridge. The picture is a fixed local path rather than
// going through the image proxy.
void DiscordBanner(Html& h, const config::Config& config) {
    h.el("button")
        .attr("type", "button")
        .attr("id", "discord-banner")
        .attr("aria-label", "Join Discord")
        .call("onclick", "window.app.OpenURL", {config.CommunityURL})
        .attr("class",
              "group relative block w-full h-24 overflow-hidden rounded-2xl border "
              "border-white/10 transition-all duration-300 hover:scale-[1.02] "
              "hover:border-[#5865F2]/50 active:scale-95")
        .children([&] {
            h.voidEl("img")
                .attr("src", "/static/img/discord_banner.png")
                .attr("alt", "")
                .attr("class",
                      "absolute inset-0 w-full h-full object-cover transition-transform "
                      "duration-700 group-hover:scale-110");
            // A tinted gradient over the picture deepens on hover. It is written after the image
            // so it paints above it.
            h.el("span").attr("class",
                              "absolute inset-0 bg-gradient-to-t from-[#5865F2]/40 "
                              "to-transparent opacity-60 transition-opacity duration-300 "
                              "group-hover:opacity-80");
            h.el("span")
                .attr("class", "absolute left-3 bottom-3 flex items-center gap-2")
                .children([&] {
                    h.el("span")
                        .attr("class",
                              "flex w-6 h-6 items-center justify-center rounded-lg bg-white/20 "
                              "backdrop-blur-md text-white")
                        .children([&] {
                            h.el("span").attr("class", "block w-3.5 h-3.5").children([&] {
                                h.raw(icons::kDiscord);
                            });
                        });
                    h.el("span")
                        .attr("class", "text-[10px] font-black uppercase italic text-white")
                        .text("Join Discord");
                });
        });
}

void StatusRow(Html& h, const model::Status& status) {
    h.el("div")
        .attr("class", "flex items-end gap-4 text-[9px] font-black uppercase tracking-[0.2em]")
        .children([&] {
            h.el("div").attr("class", "flex-1 min-w-0 truncate").children([&] {
                h.el("span").themed(theme::kStatusLabel).text("Status");
                // The status text also goes into title, so text cut off by truncate can still be
                // read on hover.
                h.el("span")
                    .flag("data-status-text")
                    .themed(theme::kStatusText)
                    .attr("title", status.text)
                    .text(status.text);
            });
            h.el("div").attr("class", "shrink-0 text-right").children([&] {
                h.el("span").flag("data-speed-text").themed(theme::kSpeedText).text(status.speed);
                h.el("span").flag("data-progress-text").themed(theme::kProgressText).children([&] {
                    // The integer is followed by a literal "%". For example, 57 gives "57%".
                    h.number(status.progress).raw("%");
                });
            });
        });
}

// One string serves both aria-valuenow and the bar's width, so the two always agree. For example,
// 40 gives aria-valuenow "40" and style "width: 40%". The value is used as given.
void ProgressTrack(Html& h, int progress) {
    std::string percent = std::to_string(progress);
    h.el("div")
        .attr("role", "progressbar")
        .attr("aria-label", "Progress")
        .attr("aria-valuemin", "0")
        .attr("aria-valuemax", "100")
        .attr("aria-valuenow", percent)
        .themed(theme::kProgressTrack)
        .children([&] {
            h.el("div")
                .flag("data-progress-bar")
                .themed(theme::kProgressBar)
                .attr("style", "width: " + percent + "%")
                .children([&] {
                    h.el("span").attr("class",
                                      "absolute inset-0 bg-white/20 animate-pulse "
                                      "[animation-duration:2s]");
                });
        });
}

// The threshold works like this: 99 disables both buttons, and 100 or more enables them. Kill
// Processes, Log Out and Website are never disabled here.
void Buttons(Html& h, int progress, const config::Config& config) {
    // Play and repair wait until the client files are ready.
    bool waiting = progress < 100;
    h.el("button")
        .attr("type", "button")
        .attr("id", "play-btn")
        .attr("onclick", "window.app.LaunchGame()")
        .themed(theme::kPlayButton)
        .flag("disabled", waiting)
        .children([&] {
            // The sliding overlay and the label's zoom use group-disabled classes, so a disabled
            // play button shows no hover effect.
            h.el("span").attr("class",
                              "absolute inset-0 bg-white/20 translate-y-full transition-transform "
                              "duration-500 group-hover:translate-y-0 group-disabled:hidden");
            h.el("span")
                .attr("class",
                      "relative inline-block transition-transform duration-300 "
                      "group-hover:scale-110 group-disabled:scale-100")
                .text("PLAY NOW");
        });
    h.el("button")
        .attr("type", "button")
        .attr("id", "repair-btn")
        .attr("onclick", "window.app.Repair()")
        .themed(theme::kRepairButton)
        .flag("disabled", waiting)
        .text("Repair");
    h.el("button")
        .attr("type", "button")
        .attr("id", "kill-btn")
        .attr("onclick", "window.app.KillProcesses()")
        .themed(theme::kKillButton)
        .text("Kill Processes");
    h.el("div").attr("class", "grid grid-cols-2 gap-3").children([&] {
        // Log Out calls the page function logoutAction rather than a window.app method directly.
        h.el("button")
            .attr("type", "button")
            .attr("id", "logout-btn")
            .attr("onclick", "logoutAction()")
            .themed(theme::kLogoutButton)
            .text("Log Out");
        h.el("button")
            .attr("type", "button")
            .attr("id", "website-btn")
            .call("onclick", "window.app.OpenURL", {config.WebsiteURL})
            .themed(theme::kWebsiteButton)
            .text("Website");
    });
}

}  // namespace

// The upper block takes the free height (flex-1, min-h-0), which keeps the status and buttons at
// the bottom of the column.
void Sidebar(Html& h, const model::Status& status, const config::Config& config) {
    h.el("aside").themed(theme::kSidebar).children([&] {
        h.el("div").attr("class", "flex-1 min-h-0 space-y-5").children([&] {
            Lists(h);
            DiscordBanner(h, config);
        });
        h.el("div").attr("class", "mt-6 space-y-3").children([&] {
            StatusRow(h, status);
            ProgressTrack(h, status.progress);
            Buttons(h, status.progress, config);
        });
    });
    // Set up when Alpine.js starts: the linked accounts with the host's choice
    // selected, and the stored language.
    h.script("static/js/sidebar.js");
}

}  // namespace views
