#include "views/header.hpp"

#include "views/icons.hpp"

namespace views {

namespace {

constexpr const char* kClockScript = R"(<script>
(() => {
  const clock = document.getElementById('header-clock');
  const two = (n) => String(n).padStart(2, '0');
  const tick = () => {
    const now = new Date();
    clock.textContent = two(now.getUTCHours()) + ':' + two(now.getUTCMinutes()) + ':' + two(now.getUTCSeconds());
  };
  tick();
  setInterval(tick, 1000);
})();
</script>)";

void Label(Html& h, Fixed text) {
    h.raw("<span")
        .themed({"block text-[8px] font-black uppercase tracking-[0.2em]", "text-gray-500",
                 "text-[#5d4a3e]"})
        .raw(">")
        .raw(text)
        .raw("</span>");
}

void Divider(Html& h) {
    h.raw("<div").themed({"w-px h-8", "bg-white/10", "bg-[#e5e1d8]"}).raw("></div>");
}

void Brand(Html& h) {
    h.raw(R"(<div class="flex items-center gap-3">)")
        .raw(R"(<div class="w-10 h-10 rounded-xl p-[2px] bg-gradient-to-br from-violet-600 )"
             R"(to-pink-600 transition-transform duration-300 hover:scale-105">)")
        .raw("<div")
        .themed({"w-full h-full rounded-[10px] flex items-center justify-center", "bg-[#020617]",
                 "bg-white"})
        .raw(R"(><img src="/static/img/Tessel.ico" alt="Tessel" class="w-6 h-6"></div></div>)")
        .raw("<div>")
        .raw("<span")
        .themed({"block text-xl font-black italic leading-none", "text-white", "text-[#2d241e]"})
        .raw(">Halvora</span>")
        .raw("<span")
        .themed({"block mt-1 text-[8px] font-black uppercase tracking-[0.3em]", "text-violet-400",
                 "text-[#b22222]"})
        .raw(">Launcher</span></div></div>");
}

constexpr Themed kValue{"block text-sm font-bold", "text-white", "text-[#2d241e]"};
constexpr Themed kIconButton{
    "w-9 h-9 flex items-center justify-center rounded-xl border transition-all duration-300",
    "border-white/10 bg-white/5 text-gray-400 hover:text-white hover:bg-white/10",
    "border-[#e5e1d8] bg-white text-[#5d4a3e] hover:text-[#b22222] hover:bg-[#b22222]/5"};

}  // namespace

void Header(Html& h) {
    h.raw("<header")
        .themed({"sticky top-0 z-20 h-16 px-10 shrink-0 flex items-center justify-between "
                 "border-b transition-all duration-500",
                 "bg-[#020617]/60 backdrop-blur-xl border-white/5",
                 "bg-[#fcfaf7]/90 backdrop-blur-xl border-[#b22222]/20"})
        .raw(">");
    Brand(h);
    h.raw(R"(<div class="flex items-center gap-5">)");

    h.raw("<div>");
    Label(h, "Time (UTC)");
    h.raw("<span id=\"header-clock\"")
        .themed(kValue)
        .raw(R"( style="font-variant-numeric: tabular-nums"></span></div>)");
    h.raw(kClockScript);
    Divider(h);

    h.raw("<div>");
    Label(h, "Server Status");
    h.raw(R"(<span class="flex items-center gap-2 text-sm font-bold text-emerald-400">)"
          R"(<span class="relative flex w-2 h-2"><span class="absolute inline-flex w-full h-full )"
          R"(rounded-full bg-emerald-400 opacity-75 animate-ping"></span><span class="relative )"
          R"(inline-flex w-2 h-2 rounded-full bg-emerald-500"></span></span>Online</span></div>)");
    Divider(h);

    h.raw(R"(<button type="button" id="header-version-container" title="Protocol Update Check" )"
          R"~(onclick="window.app.CheckForUpdates()" class="group text-left">)~")
        .raw(R"(<span class="flex items-center gap-1">)");
    Label(h, "Version");
    h.raw("<span")
        .themed({"block w-2.5 h-2.5 group-hover:animate-spin", "text-gray-500", "text-[#5d4a3e]"})
        .raw(">")
        .raw(icons::kRefresh)
        .raw("</span></span><span id=\"header-version\"")
        .themed(kValue)
        .raw(">v1.0.0</span></button>");
    Divider(h);

    h.raw(R"(<button type="button" title="Interface Phase Shift" aria-label="Switch theme" )"
          R"~(@click="$store.theme.toggle()")~")
        .themed(kIconButton)
        .raw(">");
    icons::themeIcons(h);
    h.raw("</button>");
    Divider(h);

    h.raw(R"(<button type="button" title="Core Configuration" aria-label="Settings" )"
          R"~(onclick="window.app.OpenSettings()")~")
        .themed(kIconButton)
        .raw(R"(><span class="block w-4 h-4">)")
        .raw(icons::kGear)
        .raw("</span></button>");

    h.raw("</div></header>");
}

}  // namespace views
