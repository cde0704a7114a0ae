// The Windows launcher under Wine against the local service: sign-in, the home
// page, the download of the demo client (the stand-in game built for Windows)
// and a game start that signs in through the real named pipe and reads the
// uninstall key the launcher wrote into the Wine prefix's registry. Twice:
// without a WebView2 runtime (Wine has none), when the default browser gets
// the pages; and in the launcher's own WebView2 window, on a stand-in runtime
// (tests/windows/webview2_standin.cpp) that hands each document to Chromium
// and relays the web messages both ways.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import {
  artifactsDir, browserShellPages, launcherHome, openBrowser, openPage, playEnabled, readReport, startChild,
  startLauncher, startService, tempDir, waitUntil,
} from './harness.mjs';

const windowsBuild = process.env.HALVORA_WINDOWS_BUILD || '';
const windowsLauncher = path.join(windowsBuild, 'HalvoraLauncher.exe');
const windowsGame = path.join(windowsBuild, 'tools', 'fakeclient', 'fakeclient.exe');
const windowsTests = path.join(windowsBuild, 'tests', 'windows');
// Reports how it was started: here, the default browser.
const helperProgram = path.join(windowsTests, 'halvora_test_helper.exe');
const standInRuntime = path.join(windowsTests, 'EmbeddedBrowserWebView.dll');
const runtimeVersion = '120.0.2210.91';
const runtimeFolder = `C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\${runtimeVersion}`;
const runtimeKey =
  'HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}';

let wine;  // the Wine prefix of this suite, inside its temporary folder
let service;
let browser;

// Runs a Wine program to its end.
function runWine(args, env) {
  return new Promise((resolve, reject) => {
    const child = spawn(args[0], args.slice(1), { env, stdio: 'ignore' });
    child.on('error', reject);
    child.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`${args[0]} ended with ${code}`))));
  });
}

// "Z:" is the Unix root in every Wine prefix.
const windowsPath = (unixPath) => `Z:${unixPath.replaceAll('/', '\\')}`;

before(async () => {
  for (const file of [windowsLauncher, helperProgram, standInRuntime]) {
    assert.ok(existsSync(file), `${file} is missing: run scripts/build-windows.sh`);
  }
  const dir = tempDir('wine');
  wine = {
    dir,
    env: {
      WINEPREFIX: path.join(dir, 'prefix'),
      WINEDEBUG: '-all',
      // No prompts to install Mono or Gecko into the new prefix.
      WINEDLLOVERRIDES: 'mscoree,mshtml=',
    },
  };
  await runWine(['wineboot', '-i'], { ...process.env, ...wine.env });
  service = await startService(['--game', windowsGame]);
  browser = await openBrowser();
});

after(async () => {
  await browser?.close();
  await service?.stop();
  if (wine) {
    await runWine(['wineserver', '-k'], { ...process.env, ...wine.env }).catch(() => {});
    rmSync(wine.dir, { recursive: true, force: true });
  }
});

// The stand-in runtime as the prefix's machine-wide WebView2 runtime, for the scope of `body`.
async function withStandInRuntime(body) {
  const prefixFolder = path.join(wine.env.WINEPREFIX, 'drive_c', 'Program Files (x86)', 'Microsoft',
                                 'EdgeWebView', 'Application', runtimeVersion);
  const x64 = path.join(prefixFolder, 'EBWebView', 'x64');
  mkdirSync(x64, { recursive: true });
  copyFileSync(standInRuntime, path.join(x64, 'EmbeddedBrowserWebView.dll'));
  const env = { ...process.env, ...wine.env };
  await runWine(['wine', 'reg', 'add', runtimeKey, '/v', 'EBWebView', '/t', 'REG_SZ', '/d', runtimeFolder, '/f'], env);
  try {
    return await body();
  } finally {
    await runWine(['wine', 'reg', 'delete', runtimeKey, '/f'], env).catch(() => {});
  }
}

// The launcher without a runtime hands its pages' address, with a one-time
// ticket and never the token, to the default browser: the test helper, which
// writes down what it got. Opening the ticket gives the page, which holds the token.
function attachThroughDefaultBrowser(report) {
  return async (child, startMs) => {
    const got = await waitUntil(() => readReport(report), startMs, 'the default browser\'s start');
    const [address, origin] = got.arguments[0].match(/^(http:\/\/127\.0\.0\.1:\d+)\/\?ticket=[0-9a-f]{32}$/);
    const page = await (await fetch(address)).text();
    const [, token] = page.match(/"token":"([0-9a-f]{32})"/);
    return browserShellPages(origin, token);
  };
}

// The launcher's own window on the stand-in runtime, whose relay serves the
// pages to Chromium and answers the test's bound calls.
function attachThroughStandIn(portFile) {
  return async (child, startMs) => {
    const port = await waitUntil(() => {
      try { return readFileSync(portFile, 'utf8').trim(); } catch { return ''; }
    }, startMs, 'the stand-in runtime\'s relay');
    const relay = `http://127.0.0.1:${port}`;
    return {
      origin: relay,
      url: `${relay}/`,
      relay,
      async call(method, ...args) {
        const answer = await fetch(`${relay}/__standin/call`, {
          method: 'POST', body: JSON.stringify({ method, args }),
        });
        const body = await answer.json();
        if (!answer.ok || !body.ok) throw new Error(`${method}: ${answer.status} ${JSON.stringify(body)}`);
        return body.value;
      },
      async state() {
        return (await fetch(`${relay}/__standin/state`)).json();
      },
      async document() {
        return (await fetch(`${relay}/`)).text();
      },
    };
  };
}

// Signs in on the sign-in page, waits for the client files, starts the game
// and checks what it got through the pipe and the registry.
async function signInAndPlay(page, launcher, installed, report) {
  await openPage(page, launcher);
  await page.fill('#email', 'demo@halvora.test');
  await page.fill('#password', 'demo-password');
  await page.click('#login-btn');
  assert.equal(await playEnabled(page), 'Repair complete');
  assert.ok(existsSync(path.join(installed, 'client', 'DuskvaleLauncher.exe')));

  await page.click('#play-btn');
  const got = await waitUntil(() => readReport(report), 60000, 'the game\'s report');
  const gameFolder = windowsPath(path.join(installed, 'client'));
  const sessionId = got.environment._TNT_SESSION_ID;
  assert.deepEqual(got.arguments, ['gf', String(await launcher.call('GetLanguage'))]);
  assert.equal(got.workingDirectory.toLowerCase(), gameFolder.toLowerCase());
  assert.match(sessionId, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  assert.deepEqual(got.registry, {
    InstallLocation: got.workingDirectory, SessionId: sessionId, DisplayVersion: '1.0.3',
  });
  assert.equal(got.replies['ClientLibrary.initSession'], sessionId);
  const account = await launcher.call('GetSelectedAccount');
  assert.equal(got.replies['ClientLibrary.queryGameAccountName'], account.name);
  const code = got.replies['ClientLibrary.queryAuthorizationCode'];
  assert.ok(code.length > 0);
  assert.equal(launcher.child.log.includes(code), false, 'the authorization code is in the log');
}

// The launcher copied into a folder of its own (the game folder "client"
// beside it starts empty), started under Wine; `prepare(home)` gives more of
// its environment and how to attach to its pages.
async function withInstalledLauncher(prepare, body) {
  const installed = tempDir('windows-install');
  const program = path.join(installed, 'HalvoraLauncher.exe');
  copyFileSync(windowsLauncher, program);
  const home = launcherHome();
  const report = path.join(home, 'game-report.json');
  const { env, attach } = prepare(home);
  const launcher = await startLauncher({
    home,
    service,
    program: 'wine',
    args: [program],
    // No HALVORA_SHELL: the launcher picks its window as a player's would.
    env: { ...wine.env, HALVORA_SHELL: '', FAKECLIENT_REPORT: windowsPath(report), ...env },
    startMs: 60000,
    attach,
  });
  try {
    await body({ launcher, installed, report, program });
  } finally {
    await launcher.stop();
    rmSync(installed, { recursive: true, force: true });
  }
}

test('without a WebView2 runtime the default browser gets the pages, which say so; sign-in and play', async () => {
  const { page } = browser;
  const throughDefaultBrowser = (home) => {
    const opened = path.join(home, 'browser-report.json');
    return {
      env: { HALVORA_BROWSER: windowsPath(helperProgram), HALVORA_HELPER_REPORT: windowsPath(opened) },
      attach: attachThroughDefaultBrowser(opened),
    };
  };
  await withInstalledLauncher(throughDefaultBrowser, async ({ launcher, installed, report }) => {
    assert.match(launcher.child.log, /\[Shell\] no WebView2 runtime is installed/);
    assert.match(launcher.child.log, /\[Shell\] Opening the launcher in the default browser/);
    const token = new URL(launcher.url).searchParams.get('token');
    assert.equal(launcher.child.log.includes(token), false, 'the token is in the log');

    await openPage(page, launcher);
    const notice = page.locator('[data-shell-notice="webview2-missing"]');
    assert.equal(await notice.isVisible(), true);
    assert.match(await notice.textContent(), /WebView2 runtime is missing/);
    assert.equal(await notice.locator('a').getAttribute('href'),
                 'https://developer.microsoft.com/microsoft-edge/webview2/');
    mkdirSync(artifactsDir, { recursive: true });
    await page.screenshot({ path: path.join(artifactsDir, 'windows-runtime-notice.png') });
    // Read, it goes: it covers the top of the sign-in card.
    await notice.getByRole('button', { name: 'Dismiss' }).click();
    assert.equal(await notice.isVisible(), false);
    await signInAndPlay(page, launcher, installed, report);
  });
});

test('in its own WebView2 window: sign-in, home and play; a second start brings the window back', async () => {
  const { page } = browser;
  const throughStandIn = (home) => {
    const portFile = path.join(home, 'standin-port');
    return {
      env: { HALVORA_WEBVIEW2_STANDIN_PORT_FILE: windowsPath(portFile) },
      attach: attachThroughStandIn(portFile),
    };
  };
  await withStandInRuntime(() => withInstalledLauncher(throughStandIn, async ({ launcher, installed, report, program }) => {
    assert.match(launcher.child.log,
                 new RegExp(`\\[Shell\\] WebView2 runtime ${runtimeVersion.replaceAll('.', '\\.')} in `));
    await signInAndPlay(page, launcher, installed, report);
    assert.equal(await page.locator('[data-shell-notice="webview2-missing"]').isVisible(), false);

    await launcher.call('CloseWindow');
    await waitUntil(async () => (await launcher.state()).visible === false, 10000, 'the window to hide');
    const second = startChild('wine', [program], { ...process.env, ...wine.env });
    assert.equal(await second.exited, 0);
    await waitUntil(async () => (await launcher.state()).visible === true, 10000, 'the window to show');
  }));
});
