// Every page: the Alpine.js stores "theme" and "update" (registered before the
// deferred Alpine.js starts), the host's events, the shell's notice and the
// AppReady hand-shake.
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

  // A notice the shell has for the user, such as a missing web view runtime.
  document.addEventListener('DOMContentLoaded', () => {
    for (const notice of document.querySelectorAll('[data-shell-notice]')) {
      if (window.shellNotice && notice.dataset.shellNotice === window.shellNotice) notice.hidden = false;
    }
  });

  window.addEventListener('load', () => {
    if (bridge()) window.app.AppReady();
  });
})();

