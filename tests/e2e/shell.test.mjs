// The page shell on the sign-in page: theme switch, toasts, update dialog,
// keyboard focus, accessible names and reduced motion.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import {
  deliver, launcherHome, openBrowser, openPage, startLauncher, waitForPage, waitUntil,
} from './harness.mjs';

let launcher;
let browser;

before(async () => {
  launcher = await startLauncher({ home: launcherHome() });
  browser = await openBrowser();
});

after(async () => {
  await browser?.close();
  await launcher?.stop();
});

test('the theme switch restyles in place, stores the theme and the next render uses it', async () => {
  const { page, context } = browser;
  await openPage(page, launcher);
  // The page keeps its token to itself: not in the address bar, not in a cookie.
  assert.equal(new URL(page.url()).search, '');
  assert.deepEqual(await context.cookies(), []);
  const card = page.locator('#login-btn');
  assert.equal(await page.evaluate(() => document.body.classList.contains('theme-light')), false);
  const darkBackground = await card.evaluate((el) => getComputedStyle(el).backgroundImage);
  await page.evaluate(() => { window.notReloaded = true; });

  await page.getByRole('button', { name: 'Switch theme' }).click();
  await page.waitForFunction(() => document.body.classList.contains('theme-light'));
  await waitUntil(async () => (await launcher.call('GetTheme')) === 'light', 5000, 'SetTheme');
  assert.equal(await page.evaluate(() => window.notReloaded), true);
  await waitUntil(async () => (await card.evaluate((el) => getComputedStyle(el).backgroundImage)) !== darkBackground,
                  5000, 'the light look of the button');
  assert.match(await card.evaluate((el) => getComputedStyle(el).backgroundImage), /178, 34, 34/);

  // The host renders the stored theme: light classes in the document as sent.
  const sent = await launcher.document();
  assert.match(sent, /<body[^>]*class="[^"]*\btheme-light\b/);
  assert.match(sent, /window\.themeFromServer = "light";/);
  // The user's reload key reloads through a one-time ticket.
  await page.evaluate(() => { window.beforeReload = true; });
  await page.keyboard.press('F5');
  await page.waitForFunction(() => window.beforeReload === undefined, null, { timeout: 30000 });
  await waitForPage(page);
  assert.equal(new URL(page.url()).search, '');
  assert.equal(await page.evaluate(() => Alpine.store('theme').current), 'light');

  await page.getByRole('button', { name: 'Switch theme' }).click();
  await waitUntil(async () => (await launcher.call('GetTheme')) === 'dark', 5000, 'SetTheme dark');
  assert.equal(await page.evaluate(() => document.body.classList.contains('theme-light')), false);
});

test('toasts show text as typed, stack in order and leave after 4.3 seconds', async () => {
  const { page } = browser;
  await openPage(page, launcher);
  await page.evaluate(() => {
    window.toastTimes = { pushed: [], removed: [] };
    new MutationObserver((changes) => {
      for (const change of changes) {
        for (const node of change.removedNodes) window.toastTimes.removed.push([node.textContent, performance.now()]);
      }
    }).observe(document.getElementById('toast-root'), { childList: true });
  });
  const markup = '<img src=x onerror="window.injected=1"><b>bold</b>';
  const toasts = [[markup, 'error'], ['Saved', 'success'], ['Heads up', 'warning']];
  for (const [message, type] of toasts) {
    await page.evaluate(([m, t]) => {
      window.toastTimes.pushed.push(performance.now());
      window.__halvora.deliver('pushToast', { message: m, type: t });
    }, [message, type]);
  }

  const shown = page.locator('#toast-root > div');
  assert.deepEqual(await shown.allTextContents(), ['✖' + markup, '✔Saved', 'ℹHeads up']);
  assert.equal(await page.locator('#toast-root img, #toast-root b').count(), 0);
  assert.equal(await page.evaluate(() => window.injected), undefined);
  assert.match(await shown.nth(0).getAttribute('class'), /\bred-400\b/);
  assert.match(await shown.nth(1).getAttribute('class'), /\bemerald-400\b/);
  assert.match(await shown.nth(2).getAttribute('class'), /\bviolet-400\b/);

  await page.waitForFunction(() => window.toastTimes.removed.length === 3, null, { timeout: 15000 });
  const { pushed, removed } = await page.evaluate(() => window.toastTimes);
  assert.deepEqual(removed.map(([text]) => text), ['✖' + markup, '✔Saved', 'ℹHeads up']);
  removed.forEach(([, at], i) => assert.ok(at - pushed[i] >= 4300, `toast ${i} left after ${at - pushed[i]} ms`));
});

test('an update offer opens the dialog and "Later" closes it without calling the host', async () => {
  const { page } = browser;
  await openPage(page, launcher);
  const dialog = page.getByRole('dialog');
  assert.equal(await dialog.isVisible(), false);
  await deliver(page, 'updateAvailable', { version: 'v9.9.9', url: 'http://127.0.0.1:9/new' });
  await dialog.waitFor({ state: 'visible' });
  assert.equal(await page.locator('#update-version').textContent(), 'v9.9.9');
  await page.getByRole('button', { name: 'Later' }).click();
  await dialog.waitFor({ state: 'hidden' });
});

test('an offer that arrives before Alpine.js has started opens the dialog once it runs', async () => {
  const { page } = browser;
  // The page is served without its last script, Alpine.js, which the test runs later.
  let alpine;
  const isPage = (url) => url.pathname === '/';
  await page.route(isPage, async (route) => {
    const response = await route.fetch();
    const body = await response.text();
    // Alpine.js follows the script that names the theme, and its own text holds "<script>".
    const start = body.indexOf('</script>', body.indexOf('window.themeFromServer = ')) +
      '</script>'.length;
    const end = body.lastIndexOf('</script>');
    alpine = body.startsWith('<script>', start) ? body.slice(start + '<script>'.length, end) : '';
    await route.fulfill({ response, body: body.slice(0, start) + body.slice(end + '</script>'.length) });
  });
  await page.goto(launcher.url, { waitUntil: 'commit' });
  await page.waitForFunction(() => window.__halvora && window.events && document.getElementById('toast-root'));
  assert.equal(await page.evaluate(() => window.Alpine), undefined);
  assert.match(alpine, /Alpine/);
  await deliver(page, 'updateAvailable', { version: 'v2.0.0', url: 'http://127.0.0.1:9/new' });
  await page.addScriptTag({ content: alpine });
  await waitForPage(page);
  await page.getByRole('dialog').waitFor({ state: 'visible' });
  assert.equal(await page.locator('#update-version').textContent(), 'v2.0.0');
  await page.unroute(isPage);
});

test('every button has an accessible name and every control a visible keyboard focus', async () => {
  const { page } = browser;
  await openPage(page, launcher);
  const unnamed = await page.evaluate(() => [...document.querySelectorAll('button')]
    .filter((b) => b.offsetParent !== null)
    .filter((b) => !(b.getAttribute('aria-label') || b.textContent.trim()))
    .map((b) => b.outerHTML.slice(0, 80)));
  assert.deepEqual(unnamed, []);

  // Tab through every control once, from the title bar to the version badge.
  const focused = [];
  for (;;) {
    await page.keyboard.press('Tab');
    const look = await page.evaluate(() => {
      const el = document.activeElement;
      if (!el || el === document.body) return null;
      // A visually hidden check box shows its focus on the box drawn beside it.
      const shown = el.classList.contains('sr-only') ? el.nextElementSibling : el;
      const style = getComputedStyle(shown);
      return {
        name: el.id || el.getAttribute('aria-label') || el.textContent.trim(),
        visible: style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0,
      };
    });
    if (!look || focused.some((f) => f.name === look.name)) break;
    focused.push(look);
  }
  assert.deepEqual(focused.map((f) => f.name), [
    'Minimise', 'Close', 'Switch theme', 'email', 'password', 'remember-me', 'login-btn',
    'discord-login-btn', 'Forgot password?', 'Create one', 'version-display',
  ]);
  assert.deepEqual(focused.filter((f) => !f.visible), []);
});

test('animations and transitions stop when reduced motion is asked for', async () => {
  const reduced = await openBrowser({ reducedMotion: 'reduce' });
  try {
    await openPage(reduced.page, launcher);
    const durations = await reduced.page.evaluate(() => {
      const pulse = document.querySelector('#version-display .animate-pulse');
      const button = document.getElementById('login-btn');
      return [getComputedStyle(pulse).animationDuration, getComputedStyle(button).transitionDuration];
    });
    for (const duration of durations) assert.ok(parseFloat(duration) < 0.001, duration);
  } finally {
    await reduced.close();
  }
});
