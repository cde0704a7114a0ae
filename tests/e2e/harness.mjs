// Shared pieces of the browser suites: the launcher with its browser shell,
// the local service, and Chromium driven by Playwright.
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

export const launcherPath = required('HALVORA_LAUNCHER');
export const artifactsDir = process.env.HALVORA_ARTIFACTS || path.resolve('artifacts');
const chromiumPath = process.env.HALVORA_CHROMIUM || '/usr/bin/chromium';

const chromiumFlags = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set; run the suite through ctest`);
  return value;
}

export function tempDir(prefix) {
  return mkdtempSync(path.join(tmpdir(), `halvora-e2e-${prefix}-`));
}

// Polls `condition` until it gives a true value; an error it throws ends the wait.
export function waitUntil(condition, timeoutMs, what) {
  const deadline = Date.now() + timeoutMs;
  return new Promise((resolve, reject) => {
    const poll = async () => {
      let value;
      try {
        value = await condition();
      } catch (error) {
        return reject(error);
      }
      if (value) return resolve(value);
      if (Date.now() > deadline) return reject(new Error(`timed out waiting for ${what}`));
      setTimeout(poll, 25);
    };
    poll();
  });
}

// A child process with its output kept; stop() ends it for good.
class Child {
  constructor(program, args, env) {
    this.log = '';
    this.process = spawn(program, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    this.exited = new Promise((resolve) => this.process.on('exit', resolve));
    this.process.stdout.on('data', (chunk) => { this.log += chunk; });
    this.process.stderr.on('data', (chunk) => { this.log += chunk; });
  }

  waitForLog(pattern, timeoutMs = 15000) {
    return waitUntil(() => this.log.match(pattern), timeoutMs, `${pattern} in:\n${this.log}`);
  }

  async stop() {
    if (this.process.exitCode !== null || this.process.signalCode !== null) return;
    this.process.kill('SIGTERM');
    const killer = setTimeout(() => this.process.kill('SIGKILL'), 5000);
    await this.exited;
    clearTimeout(killer);
  }
}

export function startChild(program, args, env) {
  return new Child(program, args, env);
}

// The local stand-in service, on a free port; `args` are more of its options.
export async function startService(args = []) {
  const dir = tempDir('service');
  const portFile = path.join(dir, 'port');
  const child = new Child(required('HALVORA_DEVSERVER'),
                          ['--port', '0', '--port-file', portFile, '--root', dir, ...args], process.env);
  const port = await waitUntil(() => {
    try { return readFileSync(portFile, 'utf8').trim(); } catch { return ''; }
  }, 15000, 'the service port');
  const url = `http://127.0.0.1:${port}`;
  return {
    url,
    child,
    async stop() {
      await child.stop();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// Service addresses for a launcher: the local service, or a closed port.
function serviceEnvironment(service) {
  const base = service ? service.url : 'http://127.0.0.1:9';
  return {
    BASE_URL: base,
    WEBSITE_URL: `${base}/site`,
    COMMUNITY_URL: `${base}/community`,
    IMAGE_PROXY_URL: `${base}/image-proxy`,
    IPV4_ECHO_URL: `${base}/echo/ipv4`,
    IPV6_ECHO_URL: `${base}/echo/ipv6`,
    GITHUB_API_URL: `${base}/github`,
  };
}

// A home folder for launchers: settings survive from one start to the next.
export function launcherHome() {
  const home = tempDir('home');
  mkdirSync(path.join(home, 'work'));
  return home;
}

// The environment of a launcher under test: its own home, the browser shell,
// the service's addresses, and addresses it opens in "the system browser"
// written to <home>/opened.txt instead.
export function launcherEnvironment(home, service = null) {
  const openedFile = path.join(home, 'opened.txt');
  const recorder = path.join(home, 'open-url.sh');
  writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${openedFile}'\n`, { mode: 0o755 });
  const environment = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, 'config'),
    XDG_DATA_HOME: path.join(home, 'data'),
    HALVORA_SHELL: 'browser',
    HALVORA_SHELL_PORT: '0',
    HALVORA_BROWSER: recorder,
    // A session bus where none answers: no keyring of this machine (which could
    // ask for a password on the test's display) holds the launcher's key.
    DBUS_SESSION_BUS_ADDRESS: `unix:path=${path.join(home, 'no-bus')}`,
    ...serviceEnvironment(service),
  };
  delete environment.XDG_RUNTIME_DIR;
  return environment;
}

// How a test reaches the pages of a launcher whose browser shell printed its
// address: the address with its token, bound calls, the document of "/".
export async function attachToBrowserShell(child, startMs) {
  const [, origin, token] = await child.waitForLog(
    /Serving on (http:\/\/127\.0\.0\.1:\d+)\/\?token=([0-9a-f]+)/, startMs);
  return browserShellPages(origin, token);
}

// The pages of the browser shell at `origin` behind `token`.
export function browserShellPages(origin, token) {
  return {
    origin,
    url: `${origin}/?token=${token}`,
    async call(method, ...args) {
      const answer = await fetch(`${origin}/__shell/call`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Shell-Token': token },
        body: JSON.stringify({ method, args }),
      });
      const body = await answer.json();
      if (!answer.ok) throw new Error(`${method}: ${answer.status} ${JSON.stringify(body)}`);
      return body.result;
    },
    async document() {
      const answer = await fetch(`${origin}/`, { headers: { 'X-Shell-Token': token } });
      return answer.text();
    },
  };
}

// The launcher with its browser shell; `program` runs with `args` (a Windows
// launcher: Wine with the executable), and may take `startMs` to serve.
// `attach` finds its pages (the browser shell's printed address by default).
export async function startLauncher({
  home, service = null, env = {}, program = launcherPath, args = [], startMs = 15000,
  attach = attachToBrowserShell,
}) {
  const openedFile = path.join(home, 'opened.txt');
  writeFileSync(openedFile, '');
  const child = new Child(program, args, { ...launcherEnvironment(home, service), ...env });
  let pages;
  try {
    pages = await attach(child, startMs);
  } catch (error) {
    await child.stop();
    throw error;
  }
  return {
    child,
    ...pages,
    opened() {
      return readFileSync(openedFile, 'utf8').split('\n').filter(Boolean);
    },
    stop: () => child.stop(),
  };
}

// Chromium with an empty profile, the window's size, and the page's console kept.
export async function openBrowser({ reducedMotion = 'no-preference' } = {}) {
  const profile = tempDir('profile');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    args: chromiumFlags,
    viewport: { width: 1250, height: 750 },
    reducedMotion,
  });
  const page = context.pages()[0] || await context.newPage();
  const consoleLines = [];
  page.on('console', (message) => consoleLines.push(message.text()));
  page.on('pageerror', (error) => consoleLines.push(`pageerror: ${error.message}`));
  return {
    context,
    page,
    consoleLines,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Opens the launcher's page and waits until it is fully loaded and Alpine.js runs.
// Every page load starts the launcher's release check, which ends in a toast;
// it is waited for and taken away, so a test's own toasts stand alone.
export async function openPage(page, launcher) {
  await page.goto(launcher.url);
  await waitForPage(page);
  await clearReleaseCheckToast(page);
}

const releaseCheckToast = /up to date|checking for updates|Update server returned|no installer available/;

async function clearReleaseCheckToast(page) {
  await page.waitForFunction((pattern) => [...document.querySelectorAll('#toast-root > div')]
    .some((toast) => new RegExp(pattern).test(toast.textContent)), releaseCheckToast.source, { timeout: 15000 });
  await page.evaluate((pattern) => {
    for (const toast of document.querySelectorAll('#toast-root > div')) {
      if (new RegExp(pattern).test(toast.textContent)) toast.remove();
    }
  }, releaseCheckToast.source);
}

// The JSON report the stand-in game writes, or null while it is missing or partial.
export function readReport(file) {
  try {
    return JSON.parse(readFileSync(file, 'utf8'));
  } catch {
    return null;
  }
}

// Waits until the home page's client check has ended with "PLAY NOW" usable;
// gives the closing status text.
export async function playEnabled(page) {
  await page.locator('#play-btn').waitFor({ timeout: 30000 });
  // The last download already stands at 100; the closing status follows it.
  await page.waitForFunction(() => !document.getElementById('play-btn').disabled &&
      !/^(Downloading|Checking)/.test(document.querySelector('[data-status-text]').textContent),
  null, { timeout: 60000 });
  return page.locator('[data-status-text]').textContent();
}

export async function waitForPage(page) {
  await page.waitForLoadState('load');
  await page.waitForFunction(() => window.Alpine && window.Alpine.store('theme'));
}

// Hands an event to the page exactly as the shell's transports do.
export function deliver(page, name, payload) {
  return page.evaluate(([n, p]) => window.__halvora.deliver(n, p), [name, payload]);
}
