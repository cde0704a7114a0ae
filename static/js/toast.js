// Toasts: window.pushToast(message, type) appends one to #toast-root, the
// message as plain text; it fades out after 4000 ms and is removed 300 ms later.
(() => {
  const keyframes = document.createElement('style');
  keyframes.textContent =
    '@keyframes toastIn { from { opacity: 0; transform: translateY(20px); } to { opacity: 1; transform: translateY(0); } }';
  document.head.appendChild(keyframes);

  const looks = {
    success: { classes: 'bg-emerald-500/10 text-emerald-400 border-emerald-500/35', icon: '\u2714' },
    error: { classes: 'bg-red-500/10 text-red-400 border-red-500/35', icon: '\u2716' },
  };
  const otherLook = { classes: 'bg-violet-500/10 text-violet-400 border-violet-500/35', icon: '\u2139' };

  window.pushToast = (message, type) => {
    const root = document.getElementById('toast-root');
    if (!root) return;
    const look = Object.prototype.hasOwnProperty.call(looks, type) ? looks[type] : otherLook;
    const toast = document.createElement('div');
    toast.className = 'flex items-center gap-2 px-4 py-3 rounded-xl text-sm border backdrop-blur-md ' + look.classes;
    toast.style.boxShadow = '0 10px 30px rgba(0,0,0,0.45)';
    toast.style.animation = 'toastIn 0.35s ease';
    toast.style.transition = 'all 300ms';
    const icon = document.createElement('span');
    icon.className = 'font-bold text-base';
    icon.textContent = look.icon;
    const text = document.createElement('span');
    text.textContent = message == null ? '' : String(message);
    toast.append(icon, text);
    root.appendChild(toast);
    setTimeout(() => {
      toast.style.opacity = '0';
      toast.style.transform = 'translateY(10px)';
      setTimeout(() => toast.remove(), 300);
    }, 4000);
  };
})();

