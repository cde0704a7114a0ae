#include "views/login.hpp"

#include "views/icons.hpp"
#include "views/layout.hpp"

namespace views {

namespace {

constexpr const char* kLoginScript = R"(<script>
(() => {
  const bridge = () => typeof window.app === 'object' && window.app !== null;
  const toast = (message, type) => { if (window.pushToast) window.pushToast(message, type); };

  document.addEventListener('DOMContentLoaded', async () => {
    if (!bridge()) return;
    try {
      const saved = await window.app.GetSavedCredentials();
      if (saved && saved.email) {
        document.getElementById('email').value = saved.email;
        document.getElementById('remember-me').checked = true;
      }
      if (saved && saved.password) document.getElementById('password').value = saved.password;
      const version = await window.app.GetVersion();
      document.getElementById('version-text').textContent = 'SYSTEM V' + version;
    } catch (error) {
      console.error('Error during initialization:', error);
    }
  });

  window.loginAction = async () => {
    const email = document.getElementById('email').value;
    const password = document.getElementById('password').value;
    const otp = document.getElementById('otp').value;
    const remember = document.getElementById('remember-me').checked;
    const button = document.getElementById('login-btn');
    if (button.disabled) return;
    const label = button.textContent;
    const restore = () => { button.disabled = false; button.textContent = label; };
    button.disabled = true;
    button.textContent = 'ESTABLISHING...';
    try {
      const result = (await window.app.Login(email, password, otp, remember)) || {};
      if (result.status === 'success') {
        toast('Connection established!', 'success');
      } else if (result.status === '2fa_required') {
        toast(result.message || 'Security authorization required', 'info');
        const container = document.getElementById('otp-container');
        container.classList.remove('hidden');
        container.style.display = 'block';
        restore();
        setTimeout(() => {
          const field = document.getElementById('otp');
          if (field) { field.focus(); field.select(); }
        }, 100);
      } else {
        toast(result.message || 'Connection failed', 'error');
        restore();
      }
    } catch (error) {
      console.error('Login error:', error);
      restore();
    }
  };

  window.discordLoginAction = async () => {
    const button = document.getElementById('discord-login-btn');
    const content = button.innerHTML;
    button.disabled = true;
    button.innerHTML = '<svg class="w-5 h-5 mx-auto animate-spin text-white" viewBox="0 0 24 24" fill="none" aria-hidden="true"><circle cx="12" cy="12" r="10" stroke="currentColor" stroke-width="3" stroke-opacity="0.25"/><path d="M22 12a10 10 0 0 0-10-10" stroke="currentColor" stroke-width="3" stroke-linecap="round"/></svg>';
    try {
      const result = (await window.app.DiscordLogin()) || {};
      if (result.status === 'success') toast('Identity synchronized!', 'success');
      else toast(result.message || 'Synchronization failed', 'error');
    } catch (error) {
      console.error('Discord login error:', error);
      toast('Anomaly detected during sync', 'error');
    } finally {
      button.disabled = false;
      button.innerHTML = content;
    }
  };
})();
</script>
)";

constexpr Themed kFieldLabel{"block mb-1.5 ml-1 text-[10px] font-black uppercase tracking-[0.2em]",
                             "text-gray-500", "text-[#5d4a3e]"};
constexpr Themed kField{
    "w-full px-4 py-2.5 rounded-xl border text-sm font-medium transition-all duration-300 "
    "outline-none select-text",
    "bg-white/5 border-white/10 text-white placeholder-gray-600 focus:border-violet-500/50 "
    "focus:bg-white/10",
    "bg-white border-[#e5e1d8] text-[#2d241e] placeholder-[#5d4a3e]/50 "
    "focus:border-[#b22222]/50"};

void ThemeSwitch(Html& h) {
    h.raw(R"(<button type="button" title="Interface Phase Shift" aria-label="Switch theme" )"
          R"~(@click="$store.theme.toggle()")~")
        .themed({"absolute top-6 right-6 z-30 w-10 h-10 flex items-center justify-center "
                 "rounded-xl border backdrop-blur-md transition-all duration-300",
                 "bg-white/5 border-white/10 text-gray-400 hover:text-white hover:bg-white/10",
                 "bg-white/70 border-[#e5e1d8] text-[#5d4a3e] hover:text-[#b22222]"})
        .raw(">");
    icons::themeIcons(h);
    h.raw("</button>");
}

void Brand(Html& h) {
    h.raw(R"(<div class="flex flex-col items-center mb-5">)")
        .raw(
            R"(<div class="group relative mb-3 transition-transform duration-500 hover:scale-110">)")
        .raw("<div")
        .themed({"absolute inset-0 rounded-full blur-2xl opacity-0 transition-opacity "
                 "duration-500 group-hover:opacity-100",
                 "bg-violet-500/40", "bg-red-500/30"})
        .raw("></div><img src=\"/static/img/Tessel.ico\" alt=\"Halvora\"")
        .themed({"relative w-20 h-24 object-contain", "drop-shadow-[0_0_25px_rgba(139,92,246,0.5)]",
                 "drop-shadow-[0_0_25px_rgba(178,34,34,0.45)]"})
        .raw("></div><h1")
        .themed({"text-xl font-black italic tracking-tight bg-clip-text text-transparent "
                 "bg-gradient-to-r pr-1",
                 "from-violet-500 to-pink-500", "from-red-700 to-red-500"})
        .raw(">Halvora</h1><p")
        .themed({"mt-1 text-sm uppercase tracking-[0.2em]", "text-gray-500", "text-[#5d4a3e]"})
        .raw(">Login</p></div>");
}

void Fields(Html& h) {
    h.raw(R"(<div id="login-fields" class="space-y-3"><div>)")
        .raw("<label for=\"email\"")
        .themed(kFieldLabel)
        .raw(R"(>Email Address</label><input type="email" id="email" name="email" required )"
             R"(placeholder="Email" autocomplete="username")")
        .themed(kField)
        .raw("></div><div><label for=\"password\"")
        .themed(kFieldLabel)
        .raw(R"(>Password</label><input type="password" id="password" name="password" )"
             R"(required placeholder="••••••••" )"
             R"(autocomplete="current-password")")
        .themed(kField)
        .raw("></div>")
        .raw(R"(<div id="otp-container" class="hidden"><label for="otp")")
        .themed(kFieldLabel)
        .raw(R"(>2FA Code</label><input type="text" id="otp" name="otp" placeholder="000000" )"
             R"(inputmode="numeric" autocomplete="one-time-code")")
        .themed({"w-full px-4 py-2 rounded-xl border text-2xl text-center tracking-[0.5em] "
                 "font-black transition-all duration-300 outline-none select-text",
                 "bg-white/5 border-violet-500/30 text-white placeholder-gray-700 "
                 "focus:border-violet-500/60",
                 "bg-white border-[#b22222]/30 text-[#2d241e] placeholder-[#5d4a3e]/40 "
                 "focus:border-[#b22222]/60"})
        .raw("></div>");

    h.raw(R"(<label for="remember-me" class="flex items-center gap-3 ml-1 cursor-pointer w-fit">)"
          R"(<input type="checkbox" id="remember-me" class="peer sr-only">)")
        .raw("<span")
        .themed({"w-4 h-4 rounded-[5px] border flex items-center justify-center "
                 "transition-all duration-200 text-transparent peer-checked:text-white "
                 "peer-focus-visible:outline-2 peer-focus-visible:outline-offset-2",
                 "border-white/20 bg-white/5 peer-checked:bg-violet-600 "
                 "peer-checked:border-violet-600 peer-focus-visible:outline-violet-400",
                 "border-[#d6d0c4] bg-white peer-checked:bg-[#b22222] "
                 "peer-checked:border-[#b22222] peer-focus-visible:outline-[#b22222]"})
        .raw(R"(><svg viewBox="0 0 24 24" class="w-3 h-3" fill="none" stroke="currentColor" )"
             R"(stroke-width="4" stroke-linecap="round" stroke-linejoin="round" )"
             R"(aria-hidden="true"><path d="M20 6 9 17l-5-5"/></svg></span><span)")
        .themed({"text-xs font-bold", "text-gray-400", "text-[#5d4a3e]"})
        .raw(">Remember me</span></label>");

    h.raw(R"~(<button type="button" id="login-btn" onclick="loginAction()")~")
        .themed({"w-full py-3 rounded-xl text-sm font-black uppercase tracking-[0.2em] "
                 "text-white transition-all duration-300 active:scale-[0.98] "
                 "disabled:opacity-60 disabled:cursor-wait bg-gradient-to-r",
                 "from-violet-600 to-violet-700 shadow-[0_10px_30px_rgba(139,92,246,0.35)] "
                 "hover:from-violet-500 hover:to-violet-600",
                 "from-[#b22222] to-red-800 shadow-[0_10px_30px_rgba(178,34,34,0.3)] "
                 "hover:from-red-700 hover:to-red-900"})
        .raw(">Login</button>");

    h.raw(R"(<div class="flex items-center gap-3"><span)")
        .themed({"flex-1 h-px", "bg-white/10", "bg-[#e5e1d8]"})
        .raw("></span><span")
        .themed(
            {"text-[9px] font-black uppercase tracking-[0.2em]", "text-gray-600", "text-[#5d4a3e]"})
        .raw(">Discord Login</span><span")
        .themed({"flex-1 h-px", "bg-white/10", "bg-[#e5e1d8]"})
        .raw("></span></div>");

    h.raw(R"~(<button type="button" id="discord-login-btn" onclick="discordLoginAction()" )~"
          R"(class="w-full h-11 flex items-center justify-center gap-3 rounded-xl border )"
          R"(border-[#5865F2]/40 bg-[#5865F2]/10 text-[#5865F2] text-sm font-bold )"
          R"(transition-all duration-300 hover:bg-[#5865F2]/20 active:scale-[0.98] )"
          R"(disabled:cursor-wait"><span class="block w-5 h-5">)")
        .raw(icons::kDiscord)
        .raw("</span><span>Login with Discord</span></button></div>");
}

void Links(Html& h, const config::Config& config) {
    h.raw(
         R"(<div class="mt-4 flex flex-col items-center gap-1.5 text-xs font-bold"><button type="button")")
        .call("onclick", "window.app.OpenURL", {config.WebsiteURL + "/forgot-password"})
        .themed({"transition-colors duration-300", "text-violet-400 hover:text-violet-300",
                 "text-red-700 hover:text-red-800"})
        .raw(">Forgot password?</button><button type=\"button\"")
        .call("onclick", "window.app.OpenURL", {config.WebsiteURL + "/register"})
        .themed({"transition-colors duration-300", "text-gray-500 hover:text-gray-300",
                 "text-[#5d4a3e] hover:text-[#2d241e]"})
        .raw(">Create one</button></div>");
}

void VersionBadge(Html& h) {
    h.raw(R"(<button type="button" id="version-display" title="Protocol Update Check" )"
          R"~(onclick="window.app.CheckForUpdates()")~")
        .themed({"group absolute bottom-6 right-6 z-30 flex items-center gap-3 px-4 py-2 "
                 "rounded-full border backdrop-blur-md transition-all duration-300",
                 "bg-white/5 border-white/5 hover:bg-white/10",
                 "bg-white/70 border-[#e5e1d8] hover:bg-white"})
        .raw("><span id=\"version-text\"")
        .themed(
            {"text-[9px] font-black uppercase tracking-[0.3em]", "text-gray-600", "text-[#5d4a3e]"})
        .raw(">SYSTEM V1.0.0</span>")
        .raw(R"(<span class="w-1.5 h-1.5 rounded-full bg-emerald-500 animate-pulse )"
             R"(shadow-[0_0_8px_rgba(16,185,129,0.8)] transition-transform duration-300 )"
             R"(group-hover:scale-125"></span></button>)");
}

void Content(Html& h, const config::Config& config) {
    h.raw("<div")
        .themed({"relative flex-1 flex items-center justify-center p-6 overflow-hidden",
                 "bg-[#020617]", "bg-[#f4f1ea] bg-[url(/static/img/parchment.svg)]"})
        .raw(">");
    h.raw("<div")
        .themed({"pointer-events-none absolute top-1/2 left-1/2 w-[800px] h-[800px] "
                 "-translate-x-1/2 -translate-y-1/2 rounded-full blur-[120px]",
                 "bg-violet-600/10", "bg-red-600/30 opacity-20"})
        .raw("></div>");
    ThemeSwitch(h);
    h.raw(R"~(<div onkeydown="if (event.key === 'Enter') loginAction()")~")
        .themed({"relative z-10 w-full max-w-[380px] p-8 rounded-[24px] border "
                 "backdrop-blur-2xl transition-all duration-500",
                 "bg-[#0f0f17]/80 border-white/10 shadow-[0_30px_80px_rgba(0,0,0,0.6)]",
                 "bg-white/90 border-gray-200 shadow-[0_30px_80px_rgba(93,74,62,0.18)]"})
        .raw(">");
    Brand(h);
    Fields(h);
    Links(h, config);
    h.raw("</div>");
    VersionBadge(h);
    h.raw("</div>").raw(kLoginScript);
}

}  // namespace

Result<void> Login(shell::Response& out, const std::string& theme, const config::Config& config) {
    Html h(out, theme);
    Layout(h, "Login - Halvora", [&config](Html& page) { Content(page, config); });
    return {};
}

}  // namespace views
