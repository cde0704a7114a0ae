#include "views/sidebar.hpp"

#include <array>
#include <string_view>

#include "views/icons.hpp"

namespace views {

namespace {

constexpr std::array<std::string_view, 9> kLanguages = {"English",  "Deutsch", "Français",
                                                        "Italiano", "Polski",  "Español",
                                                        "Русский",  "Čeština", "Türkçe"};

constexpr Themed kLabel{"block mb-2 text-[10px] font-black uppercase tracking-[0.3em]",
                        "text-gray-600", "text-[#5d4a3e]"};
constexpr Themed kSelect{
    "w-full appearance-none p-2.5 pr-9 rounded-xl border text-[13px] font-bold "
    "outline-none cursor-pointer transition-all duration-300",
    "bg-white/5 border-white/10 text-gray-300 hover:bg-white/10 focus:border-violet-500/50 "
    "[&>option]:bg-[#0f0f17] [&>option]:text-white",
    "bg-white border-[#e5e1d8] text-[#2d241e] hover:bg-black/5 focus:border-[#b22222]/50 "
    "[&>option]:bg-white [&>option]:text-[#2d241e]"};
constexpr Themed kChevron{"pointer-events-none absolute right-3 top-1/2 -translate-y-1/2 w-4 h-4",
                          "text-gray-500", "text-[#5d4a3e]"};

// Set up when Alpine.js starts: entries for the linked accounts, the host's
// choice selected; and the stored language.
constexpr const char* kSetupScript = R"(<script>
window.setupAccountList = async (select) => {
  const accounts = (await window.app.GetLinkedAccounts()) || [];
  const selected = await window.app.GetSelectedAccount();
  for (const account of accounts) {
    const option = document.createElement('option');
    option.value = String(account.id);
    option.textContent = account.displayName;
    option.selected = selected != null && selected.id === account.id;
    select.appendChild(option);
  }
};
window.setupLanguageList = async (select) => {
  select.value = String(await window.app.GetLanguage());
};
</script>
)";

void Select(Html& h, Fixed id, Fixed label, Fixed setup, Fixed change) {
    h.raw("<div><label").attr("for", id.text).themed(kLabel).raw(">").raw(label).raw("</label>");
    h.raw(R"(<div class="relative"><select)")
        .attr("id", id.text)
        .themed(kSelect)
        .attr("x-init", setup.text)
        .attr("onchange", change.text)
        .raw(">");
}

void SelectEnd(Html& h) {
    h.raw("</select><span")
        .themed(kChevron)
        .raw(">")
        .raw(icons::kChevronDown)
        .raw("</span></div></div>");
}

void Lists(Html& h) {
    Select(h, "account-select", "Selected Account", "setupAccountList($el)",
           "window.app.SelectAccount(parseInt(this.value, 10))");
    SelectEnd(h);
    Select(h, "language-select", "Language", "setupLanguageList($el)", "setLanguage(this.value)");
    for (size_t number = 0; number < kLanguages.size(); ++number) {
        h.raw("<option")
            .attr("value", std::to_string(number))
            .raw(">")
            .text(kLanguages[number])
            .raw("</option>");
    }
    SelectEnd(h);
}

void DiscordBanner(Html& h, const config::Config& config) {
    h.raw(R"(<button type="button" id="discord-banner" aria-label="Join Discord")")
        .call("onclick", "window.app.OpenURL", {config.CommunityURL})
        .raw(R"( class="group relative block w-full h-24 overflow-hidden rounded-2xl border )"
             R"(border-white/10 transition-all duration-300 hover:scale-[1.02] )"
             R"(hover:border-[#5865F2]/50 active:scale-95">)")
        .raw(R"(<img src="/static/img/discord_banner.png" alt="" class="absolute inset-0 w-full )"
             R"(h-full object-cover transition-transform duration-700 group-hover:scale-110">)")
        .raw(R"(<span class="absolute inset-0 bg-gradient-to-t from-[#5865F2]/40 to-transparent )"
             R"(opacity-60 transition-opacity duration-300 group-hover:opacity-80"></span>)")
        .raw(R"(<span class="absolute left-3 bottom-3 flex items-center gap-2"><span class="flex )"
             R"(w-6 h-6 items-center justify-center rounded-lg bg-white/20 backdrop-blur-md )"
             R"(text-white"><span class="block w-3.5 h-3.5">)")
        .raw(icons::kDiscord)
        .raw(R"(</span></span><span class="text-[10px] font-black uppercase italic text-white">)"
             R"(Join Discord</span></span></button>)");
}

void StatusRow(Html& h, const model::Status& status) {
    h.raw(R"(<div class="flex items-end gap-4 text-[9px] font-black uppercase tracking-[0.2em]">)")
        .raw(R"(<div class="flex-1 min-w-0 truncate"><span)")
        .themed({"opacity-50 mr-2", "text-gray-400", "text-[#5d4a3e]"})
        .raw(">Status</span><span data-status-text")
        .themed({"", "text-white", "text-[#2d241e]"})
        .attr("title", status.text)
        .raw(">")
        .text(status.text)
        .raw("</span></div>")
        .raw(R"(<div class="shrink-0 text-right"><span data-speed-text)")
        .themed({"block font-bold italic opacity-50", "text-gray-500", "text-[#5d4a3e]"})
        .raw(">")
        .text(status.speed)
        .raw("</span><span data-progress-text")
        .themed({"block text-xl font-black italic tracking-normal", "text-violet-400",
                 "text-[#b22222]"})
        .raw(">")
        .number(status.progress)
        .raw("%</span></div></div>");
}

void ProgressTrack(Html& h, int progress) {
    h.raw(R"(<div role="progressbar" aria-label="Progress" aria-valuemin="0" aria-valuemax="100")")
        .attr("aria-valuenow", std::to_string(progress))
        .themed({"h-2 p-[2px] rounded-full border", "bg-white/5 border-white/5",
                 "bg-black/5 border-[#e5e1d8]"})
        .raw("><div data-progress-bar")
        .themed({"relative h-full rounded-full overflow-hidden bg-gradient-to-r "
                 "transition-[width] duration-1000",
                 "from-violet-600 to-[#00ff94] shadow-[0_0_15px_rgba(0,255,148,0.4)]",
                 "from-[#b22222] to-[#ff4d4d]"})
        .attr("style", "width: " + std::to_string(progress) + "%")
        .raw(R"(><span class="absolute inset-0 bg-white/20 animate-pulse [animation-duration:2s]">)"
             R"(</span></div></div>)");
}

constexpr const char* kSmallButton =
    "w-full py-2.5 rounded-xl border text-[10px] font-black uppercase tracking-[0.2em] "
    "transition-all duration-300 disabled:opacity-20 disabled:grayscale "
    "disabled:cursor-not-allowed";

// Writes " disabled" while the client files are not ready.
void DisabledBelowReady(Html& h, int progress) {
    if (progress < 100) h.raw(" disabled");
}

void Buttons(Html& h, int progress, const config::Config& config) {
    h.raw(R"~(<button type="button" id="play-btn" onclick="window.app.LaunchGame()")~")
        .themed({"group relative w-full h-16 overflow-hidden rounded-2xl text-xl font-black "
                 "italic transition-all duration-300 active:scale-95 disabled:opacity-20 "
                 "disabled:grayscale disabled:cursor-not-allowed",
                 "bg-[#00ff94] text-[#020617] shadow-[0_20px_50px_rgba(0,255,148,0.3)] "
                 "hover:bg-[#00ffb0]",
                 "bg-[#b22222] text-white shadow-[0_20px_50px_rgba(178,34,34,0.3)] "
                 "hover:bg-red-800"});
    DisabledBelowReady(h, progress);
    h.raw(R"(><span class="absolute inset-0 bg-white/20 translate-y-full transition-transform )"
          R"(duration-500 group-hover:translate-y-0 group-disabled:hidden"></span><span )"
          R"(class="relative inline-block transition-transform duration-300 )"
          R"(group-hover:scale-110 group-disabled:scale-100">PLAY NOW</span></button>)");

    h.raw(R"~(<button type="button" id="repair-btn" onclick="window.app.Repair()")~")
        .themed({kSmallButton,
                 "bg-white/5 hover:bg-white/10 border-white/10 text-gray-400 hover:text-white",
                 "bg-[#b22222]/5 hover:bg-[#b22222]/10 border-[#b22222]/20 text-[#b22222] "
                 "hover:text-red-700"});
    DisabledBelowReady(h, progress);
    h.raw(">Repair</button>");

    h.raw(R"~(<button type="button" id="kill-btn" onclick="window.app.KillProcesses()")~")
        .themed({kSmallButton,
                 "bg-amber-500/10 hover:bg-amber-500/20 border-amber-500/20 text-amber-500 "
                 "hover:text-amber-400",
                 "bg-amber-500/5 hover:bg-amber-500/10 border-amber-500/20 text-amber-600 "
                 "hover:text-amber-700"})
        .raw(">Kill Processes</button>");

    h.raw(R"(<div class="grid grid-cols-2 gap-3"><button type="button" id="logout-btn" )"
          R"~(onclick="logoutAction()")~")
        .themed({kSmallButton,
                 "bg-red-500/10 hover:bg-red-500/20 border-red-500/20 text-red-500 "
                 "hover:text-red-400",
                 "bg-red-50 hover:bg-red-100 border-[#e5e1d8] text-[#2d241e]"})
        .raw(">Log Out</button><button type=\"button\" id=\"website-btn\"")
        .call("onclick", "window.app.OpenURL", {config.WebsiteURL})
        .themed({kSmallButton,
                 "bg-violet-500/10 hover:bg-violet-500/20 border-violet-500/20 text-violet-400 "
                 "hover:text-violet-300",
                 "bg-[#b22222]/5 hover:bg-[#b22222]/10 border-[#b22222]/20 text-[#b22222] "
                 "hover:text-red-700"})
        .raw(">Website</button></div>");
}

}  // namespace

void Sidebar(Html& h, const model::Status& status, const config::Config& config) {
    h.raw("<aside")
        .themed({"relative z-10 w-80 shrink-0 flex flex-col p-6 border-l transition-all "
                 "duration-500",
                 "bg-[#050508] border-white/5", "bg-white border-[#e5e1d8]"})
        .raw(R"(><div class="flex-1 min-h-0 space-y-5">)");
    Lists(h);
    DiscordBanner(h, config);
    h.raw(R"(</div><div class="mt-6 space-y-3">)");
    StatusRow(h, status);
    ProgressTrack(h, status.progress);
    Buttons(h, status.progress, config);
    h.raw("</div></aside>").raw(kSetupScript);
}

}  // namespace views
