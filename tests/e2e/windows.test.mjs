// The Windows launcher under Wine against the local service: sign-in, the home
// page, the download of the demo client (the stand-in game built for Windows)
// and a game start that signs in through the real named pipe and reads the
// uninstall key the launcher wrote into the Wine prefix's registry.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { copyFileSync, existsSync, rmSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import {
  launcherHome, openBrowser, openPage, playEnabled, readReport, startLauncher, startService, tempDir,
  waitUntil,
} from './harness.mjs';

const windowsBuild = process.env.HALVORA_WINDOWS_BUILD || '';
const windowsLauncher = path.join(windowsBuild, 'HalvoraLauncher.exe');
const windowsGame = path.join(windowsBuild, 'tools', 'fakeclient', 'fakeclient.exe');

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
  assert.ok(existsSync(windowsLauncher), `${windowsLauncher} is missing: run scripts/build-windows.sh`);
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

test('signs in, downloads the Windows game and starts it through the pipe and the registry', async () => {
  // The launcher in a folder of its own: the game folder "client" beside it starts empty.
  const installed = tempDir('windows-install');
  const program = path.join(installed, 'HalvoraLauncher.exe');
  copyFileSync(windowsLauncher, program);
  const home = launcherHome();
  const report = path.join(home, 'game-report.json');
  const { page } = browser;

  const launcher = await startLauncher({
    home,
    service,
    program: 'wine',
    args: [program],
    env: { ...wine.env, FAKECLIENT_REPORT: windowsPath(report) },
    startMs: 60000,
  });
  try {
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
  } finally {
    await launcher.stop();
    rmSync(installed, { recursive: true, force: true });
  }
});
