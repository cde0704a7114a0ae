// The home page against the local service: status events, language and
// account choice, news.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import {
  deliver, launcherHome, openBrowser, openPage, startLauncher, startService, waitForPage, waitUntil,
} from './harness.mjs';

let service;
let launcher;
let browser;

before(async () => {
  service = await startService();
  launcher = await startLauncher({ home: launcherHome(), service });
  const answer = await launcher.call('Login', 'demo@halvora.test', 'demo-password', '', false);
  assert.equal(answer.status, 'success');
  // The sign-in starts the client check; its own status events must not cross the tests' ones.
  // Its last download can stand at 100 before its closing status.
  const finished = ['Repair complete', 'Client up to date'];
  await waitUntil(async () => finished.includes((await launcher.call('GetStatus')).status), 60000,
                  'the client check');
  browser = await openBrowser();
});

after(async () => {
  await browser?.close();
  await launcher?.stop();
  await service?.stop();
});

// Waits for the reload the host asks for, and for the new page to run.
async function reloaded(page, action) {
  await page.evaluate(() => { window.beforeReload = true; });
  await action();
  await page.waitForFunction(() => window.beforeReload === undefined, null, { timeout: 30000 });
  await waitForPage(page);
}

test('a "downloadProgress" event at 100 enables play and repair, below 100 disables them', async () => {
  const { page } = browser;
  await openPage(page, launcher);
  await page.waitForFunction(() => document.getElementById('header-version').textContent === 'v1.1.5');
  await deliver(page, 'downloadProgress', { status: 'Ready <to> play', progress: 100, speed: '' });
  await page.waitForFunction(() => !document.getElementById('play-btn').disabled);
  assert.equal(await page.locator('#repair-btn').isEnabled(), true);
  assert.equal(await page.locator('[data-progress-text]').textContent(), '100%');
  assert.equal(await page.locator('[data-status-text]').textContent(), 'Ready <to> play');
  assert.equal(await page.locator('[data-status-text]').getAttribute('title'), 'Ready <to> play');
  assert.equal(await page.locator('[data-progress-bar]').evaluate((el) => el.style.width), '100%');

  await deliver(page, 'downloadProgress', { status: 'Downloading', progress: 42, speed: '3.1 MB/s' });
  assert.equal(await page.locator('#play-btn').isDisabled(), true);
  assert.equal(await page.locator('#repair-btn').isDisabled(), true);
  assert.equal(await page.locator('[data-speed-text]').textContent(), '3.1 MB/s');
  await deliver(page, 'downloadProgress', { status: 'Downloading', progress: 43 });
  assert.equal(await page.locator('[data-speed-text]').textContent(), '');
});

test('a language choice is stored and the reloaded page shows it selected', async () => {
  const { page } = browser;
  await openPage(page, launcher);
  assert.equal(await page.locator('#language-select option').count(), 9);
  await reloaded(page, () => page.selectOption('#language-select', { label: 'Türkçe' }));
  assert.equal(await launcher.call('GetLanguage'), 8);
  await page.waitForFunction(() => document.getElementById('language-select').value === '8');
  assert.equal(await page.locator('#language-select option:checked').textContent(), 'Türkçe');
});

test('the account list marks the host\'s choice, and a choice made there is the host\'s', async () => {
  const { page } = browser;
  await page.goto('about:blank');  // no page left to follow the reload this choice causes
  await launcher.call('SelectAccount', 1002);
  await openPage(page, launcher);
  await page.waitForFunction(() => document.querySelectorAll('#account-select option').length === 3);
  assert.deepEqual(await page.locator('#account-select option').allTextContents(),
                   ['Demo Knight', 'Demo Mage', 'Demo Rogue']);
  assert.equal(await page.locator('#account-select option:checked').textContent(), 'Demo Mage');

  await reloaded(page, () => page.selectOption('#account-select', { label: 'Demo Rogue' }));
  assert.equal((await launcher.call('GetSelectedAccount')).id, 1003);
  await page.waitForFunction(() => document.querySelectorAll('#account-select option').length === 3);
  assert.equal(await page.locator('#account-select option:checked').textContent(), 'Demo Rogue');
});

test('seven news items render as seven cards in order, titles as typed, pictures through the proxy', async () => {
  const { page } = browser;
  const news = await waitUntil(async () => {
    const list = await launcher.call('FetchNews');
    return list.length ? list : null;
  }, 15000, 'the service news');
  assert.equal(news.length, 7);
  await openPage(page, launcher);

  const cards = page.locator('#news-grid [data-news-card]');
  assert.equal(await cards.count(), 7);
  assert.deepEqual(await page.locator('#news-grid [data-news-title]').allTextContents(), news.map((n) => n.title));
  assert.ok(news.some((n) => /[<&]/.test(n.title)), 'a title with markup characters');
  assert.deepEqual(await page.locator('#news-grid [data-news-date]').allTextContents(), news.map((n) => n.created_at));
  const columns = await cards.evaluateAll((all) => all.map((card) => Math.round(card.getBoundingClientRect().left)));
  assert.equal(new Set(columns).size, 3);
  assert.deepEqual(columns.slice(0, 3), columns.slice(3, 6));

  const pictures = page.locator('#news-grid img');
  assert.equal(await pictures.count(), 7);
  assert.equal(await pictures.first().getAttribute('src'), `${service.url}/image-proxy?url=${news[0].image}`);
  await page.waitForFunction(() => [...document.querySelectorAll('#news-grid img')].every((img) => img.complete && img.naturalWidth > 0));

  await cards.nth(1).click();
  await waitUntil(() => launcher.opened().length === 1, 10000, 'the opened article');
  assert.deepEqual(launcher.opened(), [`${service.url}/site/news/${news[1].id}`]);
});
