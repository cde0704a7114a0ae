// Time from a reload of the sign-in page to a fully styled page, in Chromium
// through the launcher's browser shell: the stylesheet applied, Alpine.js
// started with its stores, and Space Grotesk loaded. Prints the first
// contentful paint beside it, to show whether anything is painted unstyled.
//
//   HALVORA_LAUNCHER=build/HalvoraLauncher node bench/page_ready.mjs [reloads]
import { launcherHome, openBrowser, openPage, startLauncher } from '../tests/e2e/harness.mjs';

const reloads = Number(process.argv[2] || 20);

// Runs in every new document: notes the first frame in which the page is styled.
function watchForStyledPage() {
  const styled = () => {
    const bar = document.querySelector('body > div.w-screen > div');
    return bar && getComputedStyle(bar).height === '32px' && window.Alpine &&
      window.Alpine.store('theme') && document.fonts.check('700 12px "Space Grotesk"') &&
      document.fonts.status === 'loaded';
  };
  const poll = () => {
    if (styled()) window.styledAt = performance.now();
    else requestAnimationFrame(poll);
  };
  requestAnimationFrame(poll);
}

function summary(values) {
  const sorted = values.filter((v) => !Number.isNaN(v)).sort((a, b) => a - b);
  if (sorted.length === 0) return 'not reported by the browser';
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `median ${at(0.5).toFixed(0)} ms, p90 ${at(0.9).toFixed(0)} ms, ` +
    `min ${sorted[0].toFixed(0)} ms, max ${sorted[sorted.length - 1].toFixed(0)} ms`;
}

const launcher = await startLauncher({ home: launcherHome() });
const browser = await openBrowser();
try {
  await browser.page.addInitScript(watchForStyledPage);
  await openPage(browser.page, launcher);
  const styled = [];
  const painted = [];
  for (let i = 0; i < reloads; i += 1) {
    // The user's reload key: the page reloads itself through a one-time ticket.
    await Promise.all([browser.page.waitForNavigation(), browser.page.keyboard.press('F5')]);
    await browser.page.waitForFunction(() => window.styledAt !== undefined, null, { timeout: 60000 });
    const [styledAt, paintAt] = await browser.page.evaluate(() => [
      window.styledAt,
      performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? NaN,
    ]);
    styled.push(styledAt);
    painted.push(paintAt);
  }
  console.log(`reload to fully styled page (${reloads} reloads): ${summary(styled)}`);
  console.log(`reload to first contentful paint:               ${summary(painted)}`);
} finally {
  await browser.close();
  await launcher.stop();
}
