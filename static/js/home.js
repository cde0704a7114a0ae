// Home page: the status fill (updateUIWithData) at load and on every
// "downloadProgress" event, the language choice and the sign-out.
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

