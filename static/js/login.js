// Sign-in page: saved credentials and version at load, loginAction and
// discordLoginAction.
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

