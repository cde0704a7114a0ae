#include "views/layout.hpp"

#include "views/icons.hpp"
#include "views/toast.hpp"

namespace views {

namespace {

// Everything from any origin, inline script and style, script evaluation
// (Alpine.js evaluates its attributes), data and blob pictures.
constexpr const char* kHead = R"(<meta charset="UTF-8">
<meta name="viewport" content="width=device-width, initial-scale=1.0">
<meta http-equiv="Content-Security-Policy" content="default-src * 'self' data: blob: 'unsafe-inline' 'unsafe-eval'; script-src * 'self' 'unsafe-inline' 'unsafe-eval'; style-src * 'self' 'unsafe-inline'; img-src * 'self' data: blob:">
)";

constexpr const char* kLibraries =
    R"(<link rel="stylesheet" href="/static/vendor/space-grotesk/space-grotesk.css">
<script src="/static/vendor/tailwind.js"></script>
<script defer src="/static/vendor/alpine.min.js"></script>
)";

constexpr const char* kStyle = R"(<style>
html, body { background-color: #020617; margin: 0; padding: 0; transition: background-color 0.3s ease, color 0.3s ease; }
.theme-light { background-color: #f4f1ea !important; background-image: url("/static/img/parchment.svg") !important; color: #2d241e !important; }
.custom-scrollbar::-webkit-scrollbar { width: 4px; }
.custom-scrollbar::-webkit-scrollbar-track { background: transparent; }
.custom-scrollbar::-webkit-scrollbar-thumb { background: rgba(139, 92, 246, 0.3); border-radius: 10px; }
.custom-scrollbar::-webkit-scrollbar-thumb:hover { background: rgba(139, 92, 246, 0.5); }
.theme-light .custom-scrollbar::-webkit-scrollbar-thumb { background: rgba(178, 34, 34, 0.3); }
.theme-light .custom-scrollbar::-webkit-scrollbar-thumb:hover { background: rgba(178, 34, 34, 0.5); }
@keyframes modalIn { from { opacity: 0; transform: scale(0.95) translateY(10px); } to { opacity: 1; transform: scale(1) translateY(0); } }
[x-cloak] { display: none !important; }
:focus-visible { outline: 2px solid #a78bfa; outline-offset: 2px; }
.theme-light :focus-visible { outline-color: #b22222; }
@media (prefers-reduced-motion: reduce) {
  *, *::before, *::after { animation-duration: 0.01ms !important; animation-iteration-count: 1 !important; transition-duration: 0.01ms !important; scroll-behavior: auto !important; }
}
</style>
)";

constexpr const char* kUpdateDialog =
    R"(<div x-cloak x-show="$store.update.showModal" x-transition:enter="transition ease-out duration-300" x-transition:enter-start="opacity-0" x-transition:enter-end="opacity-100" x-transition:leave="transition ease-in duration-200" x-transition:leave-start="opacity-100" x-transition:leave-end="opacity-0" @click.self="$store.update.showModal = false" @keydown.escape.window="$store.update.showModal = false" id="update-modal" role="dialog" aria-modal="true" aria-labelledby="update-title" class="fixed inset-0 z-[10000] flex items-center justify-center bg-black/60 backdrop-blur-sm p-6">
<div class="w-full max-w-md rounded-2xl border border-white/10 bg-[#0f0f17] p-6 text-white shadow-[0_25px_60px_rgba(0,0,0,0.6)] [animation:modalIn_0.3s_ease-out]">
<div class="flex items-center gap-4 mb-6">
<div class="flex h-12 w-12 shrink-0 items-center justify-center rounded-full bg-violet-500/15 text-violet-400 ring-1 ring-violet-500/30">)";

constexpr const char* kUpdateDialogEnd = R"(</div>
<div>
<h2 id="update-title" class="text-lg font-bold text-white">Update Available</h2>
<p class="text-sm text-gray-400">A new version is ready!</p>
</div>
</div>
<div class="mb-5 flex items-center justify-between rounded-xl border border-white/10 bg-white/5 px-4 py-3">
<span class="text-[10px] font-black uppercase tracking-[0.2em] text-gray-500">Version</span>
<span id="update-version" class="font-mono font-bold text-violet-400" x-text="$store.update.version"></span>
</div>
<p class="mb-6 text-sm leading-relaxed text-gray-400">Would you like to download and install the new version of Halvora Launcher now?</p>
<div class="flex gap-3">
<button type="button" id="update-later-btn" @click="$store.update.showModal = false" class="flex-1 rounded-xl border border-white/10 bg-white/5 py-2.5 text-sm font-bold text-gray-300 transition-colors hover:bg-white/10 hover:text-white">Later</button>
<button type="button" id="update-now-btn" @click="window.app.DownloadUpdate($store.update.url); $store.update.showModal = false" class="flex-1 rounded-xl bg-violet-600 py-2.5 text-sm font-bold text-white shadow-[0_10px_30px_rgba(139,92,246,0.35)] transition-colors hover:bg-violet-500">Update now</button>
</div>
</div>
</div>
)";

// Stores, event subscriptions and the hand-shake with the host.
constexpr const char* kPageScript = R"(<script>
(() => {
  const bridge = () => typeof window.app === 'object' && window.app !== null;

  document.addEventListener('alpine:init', () => {
    Alpine.store('theme', {
      current: window.themeFromServer || 'dark',
      async init() {
        if (bridge()) this.current = await window.app.GetTheme();
      },
      async toggle() {
        this.current = this.current === 'dark' ? 'light' : 'dark';
        if (bridge()) await window.app.SetTheme(this.current);
      },
    });
    Alpine.store('update', {
      showModal: false,
      version: '',
      url: '',
      setData(data) {
        this.version = data.version;
        this.url = data.url;
        this.showModal = true;
      },
    });
  });

  // An offer may arrive before Alpine.js has started: it then waits for it.
  const offerUpdate = (data) => {
    const store = window.Alpine && window.Alpine.store('update');
    if (store) {
      store.setData(data);
    } else {
      document.addEventListener('alpine:init', () => window.Alpine.store('update').setData(data),
                                { once: true });
    }
  };

  if (window.events) {
    window.events.on('updateAvailable', offerUpdate);
    window.events.on('pushToast', (data) => {
      if (window.pushToast && data) window.pushToast(data.message, data.type);
    });
  }

  window.addEventListener('load', () => {
    if (bridge()) window.app.AppReady();
  });
})();
</script>
)";

void TitleBar(Html& h) {
    h.raw("<div")
        .themed({"h-8 px-4 flex items-center justify-between shrink-0 select-none border-b "
                 "transition-all duration-300 [--window-drag:drag]",
                 "bg-[#0f0f17] border-white/5", "bg-white border-slate-200"})
        .raw(R"(><div class="flex items-center gap-2 pointer-events-none">)")
        .raw(R"(<img src="/static/img/logo.png" alt="" class="w-4 h-4">)")
        .raw("<span")
        .themed(
            {"text-[10px] font-bold uppercase tracking-widest", "text-gray-400", "text-slate-400"})
        .raw(">Halvora Launcher</span></div>")
        .raw(R"(<div class="flex items-center gap-1 [--window-drag:no-drag]">)")
        .raw(R"(<button type="button" aria-label="Minimise" title="Minimise" )")
        .raw(R"~(onclick="window.app.MinimizeWindow()")~")
        .themed({"rounded-md p-1 transition-colors duration-300",
                 "text-gray-500 hover:text-white hover:bg-white/10",
                 "text-slate-400 hover:text-slate-600 hover:bg-slate-100"})
        .raw(">")
        .raw(icons::kMinus)
        .raw("</button>")
        .raw(R"(<button type="button" aria-label="Close" title="Close" )")
        .raw(R"~(onclick="window.app.CloseWindow()")~")
        .themed({"rounded-md p-1 transition-colors duration-300 hover:text-red-500 "
                 "hover:bg-red-500/20",
                 "text-gray-500", "text-slate-400"})
        .raw(">")
        .raw(icons::kCross)
        .raw("</button></div></div>");
}

}  // namespace

void Layout(Html& h, std::string_view title, const std::function<void(Html&)>& child) {
    h.raw("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n")
        .raw(kHead)
        .raw("<title>")
        .text(title)
        .raw("</title>\n")
        .raw(kLibraries)
        .raw(kStyle)
        .raw("</head>\n<body x-data")
        .themed({"bg-[#020617] text-white font-['Space_Grotesk',sans-serif] min-h-screen "
                 "overflow-hidden select-none",
                 "", "theme-light"})
        .raw(">\n");
    Toast(h);
    h.raw(kUpdateDialog).raw(icons::kDownload).raw(kUpdateDialogEnd);
    h.raw(R"(<div class="w-screen h-screen flex flex-col overflow-hidden">)");
    TitleBar(h);
    h.raw(R"(<main class="flex-1 min-h-0 flex flex-col overflow-hidden">)");
    child(h);
    h.raw("</main></div>\n<script>window.themeFromServer = ")
        .json(h.theme())
        .raw(";</script>\n")
        .raw(kPageScript)
        .raw("</body>\n</html>\n");
}

}  // namespace views
