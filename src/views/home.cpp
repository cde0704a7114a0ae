#include "views/home.hpp"

#include "views/header.hpp"
#include "views/layout.hpp"
#include "views/news.hpp"
#include "views/sidebar.hpp"

namespace views {

namespace {

constexpr const char* kHomeScript = R"(<script>
(() => {
  const bridge = () => typeof window.app === 'object' && window.app !== null;

  window.updateUIWithData = (data) => {
    const statusText = document.querySelector('[data-status-text]');
    if (statusText) {
      statusText.textContent = data.status;
      statusText.title = data.status;
    }
    const progressText = document.querySelector('[data-progress-text]');
    if (progressText) progressText.textContent = data.progress + '%';
    const progressBar = document.querySelector('[data-progress-bar]');
    if (progressBar) progressBar.style.width = data.progress + '%';
    const speedText = document.querySelector('[data-speed-text]');
    if (speedText) speedText.textContent = data.speed || '';
    for (const id of ['play-btn', 'repair-btn']) {
      const button = document.getElementById(id);
      if (button) button.disabled = data.progress < 100;
    }
  };

  window.setLanguage = async (value) => {
    try {
      await window.app.SetLanguage(parseInt(value, 10));
      console.log('Language saved:', value);
    } catch (error) {
      console.error('Error saving language:', error);
    }
  };

  window.logoutAction = async () => {
    await window.app.Logout();
  };

  document.addEventListener('DOMContentLoaded', async () => {
    try {
      if (bridge()) {
        const version = await window.app.GetVersion();
        const versionText = document.getElementById('header-version');
        if (versionText) versionText.textContent = 'v' + version;
      }
      document.getElementById('language-select').value = String(await window.app.GetLanguage());
      const status = await window.app.GetStatus();
      if (status) window.updateUIWithData(status);
    } catch (error) {
      console.error('Error loading initial data:', error);
    }
  });

  if (window.events) window.events.on('downloadProgress', (data) => window.updateUIWithData(data));
})();
</script>
)";

void Content(Html& h, const model::HomePage& page, const config::Config& config) {
    h.raw(R"(<div class="flex-1 min-h-0 flex flex-col"><div class="flex-1 min-h-0 flex">)")
        .raw("<div")
        .themed({"flex-1 min-w-0 flex flex-col transition-all duration-500", "bg-[#020617]",
                 "bg-[#fcfaf7]"})
        .raw(">");
    Header(h);
    h.raw(R"(<div class="flex-1 min-h-0 flex"><div id="news-area" class="flex-1 min-w-0 )"
          R"(overflow-y-auto custom-scrollbar p-6 flex flex-col gap-6">)");
    NewsSection(h, page.news, config);
    h.raw("</div>");
    Sidebar(h, page.status, config);
    h.raw("</div></div></div></div>").raw(kHomeScript);
}

}  // namespace

Result<void> Home(shell::Response& out, const std::string& theme, const model::HomePage& page,
                  const config::Config& config) {
    Html h(out, theme);
    Layout(h, "Halvora Launcher", [&](Html& document) { Content(document, page, config); });
    return {};
}

}  // namespace views
