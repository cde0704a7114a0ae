// The header's UTC clock, set at once and then every second. Loaded right
// after the clock element.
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

