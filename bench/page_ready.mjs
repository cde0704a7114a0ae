// Time from a reload of the sign-in page to a fully styled page, in Chromium
// through the launcher's browser shell: the stylesheet applied, Alpine.js
// started with its stores, and Space Grotesk loaded. Prints the first
// contentful paint beside it, to show whether anything is painted unstyled.
//
// The floor comes first: the same document and the files it loads, saved from
// the launcher and served by a plain static server (Python's http.server) in
// the same browser. The reloads alternate between the two.
//
//   HALVORA_LAUNCHER=build/HalvoraLauncher node bench/page_ready.mjs [reloads]
import { spawn } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import path from 'node:path';
import {
  launcherHome, openBrowser, openPage, startLauncher, tempDir, waitUntil,
} from '../tests/e2e/harness.mjs';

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

// The document the launcher serves and every /static/ file it and its
// stylesheet name, written under `dir` as a static server would serve them.
async function saveDocument(launcher, dir) {
  const html = await launcher.document();
  writeFileSync(path.join(dir, 'index.html'), html);
  const named = (text) => [...text.matchAll(/\/static\/[^"')\s]*/g)].map((m) => m[0]);
  const css = await (await launcher.fetchFile('/static/css/pages.css')).text();
  for (const file of new Set([...named(html), ...named(css)])) {
    const answer = await launcher.fetchFile(file);
    if (!answer.ok) continue;
    mkdirSync(path.join(dir, path.dirname(file)), { recursive: true });
    writeFileSync(path.join(dir, file), Buffer.from(await answer.arrayBuffer()));
  }
}

async function freePort() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

async function staticServer(dir) {
  const port = await freePort();
  const child = spawn('python3', ['-m', 'http.server', String(port), '--bind', '127.0.0.1',
    '--directory', dir], { stdio: 'ignore' });
  const url = `http://127.0.0.1:${port}/index.html`;
  await waitUntil(async () => (await fetch(url).catch(() => null))?.ok, 10000, 'static server');
  return { url, stop: () => child.kill() };
}

// One reload of `page` and its two figures.
async function reloadOnce(page) {
  // The user's reload key: the launcher's page reloads itself through a one-time ticket.
  await Promise.all([page.waitForNavigation(), page.keyboard.press('F5')]);
  await page.waitForFunction(() => window.styledAt !== undefined, null, { timeout: 60000 });
  return page.evaluate(() => [
    window.styledAt,
    performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? NaN,
  ]);
}

const launcher = await startLauncher({ home: launcherHome() });
launcher.fetchFile = (file) => fetch(new URL(file, launcher.origin), {
  headers: { 'X-Shell-Token': new URL(launcher.url).searchParams.get('token') },
});
const site = tempDir('site');
await saveDocument(launcher, site);
const floorServer = await staticServer(site);
const browser = await openBrowser();
try {
  await browser.context.addInitScript(watchForStyledPage);
  const ours = browser.page;
  await openPage(ours, launcher);
  const floor = await browser.context.newPage();
  await floor.goto(floorServer.url);
  const figures = { ours: { styled: [], painted: [] }, floor: { styled: [], painted: [] } };
  for (let i = 0; i < reloads; i += 1) {
    for (const [name, page] of [['floor', floor], ['ours', ours]]) {
      await page.bringToFront();
      const [styledAt, paintAt] = await reloadOnce(page);
      figures[name].styled.push(styledAt);
      figures[name].painted.push(paintAt);
    }
  }
  console.log(`reload to fully styled page (${reloads} reloads each)`);
  console.log(`  floor, static server: ${summary(figures.floor.styled)}`);
  console.log(`  launcher:             ${summary(figures.ours.styled)}`);
  console.log('reload to first contentful paint');
  console.log(`  floor, static server: ${summary(figures.floor.painted)}`);
  console.log(`  launcher:             ${summary(figures.ours.painted)}`);
} finally {
  await browser.close();
  floorServer.stop();
  await launcher.stop();
}
