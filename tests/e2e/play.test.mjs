// From sign-in to a running game against the local service: the client files
// arrive, "PLAY NOW" starts the stand-in game, which signs in through the pipe,
// "Kill Processes" ends it, and the next start trusts the verified files.
import assert from 'node:assert/strict';
import { chmodSync, copyFileSync, readdirSync, readFileSync, readlinkSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import {
  launcherHome, launcherPath, openBrowser, openPage, playEnabled, readReport, startLauncher,
  startService, tempDir, waitUntil,
} from './harness.mjs';

let service;
let browser;

before(async () => {
  service = await startService();
  browser = await openBrowser();
});

after(async () => {
  await browser?.close();
  await service?.stop();
});

// Process ids of the programs that run from `folder`.
function processesIn(folder) {
  return readdirSync('/proc').filter((name) => /^\d+$/.test(name)).filter((pid) => {
    try {
      return readlinkSync(`/proc/${pid}/exe`).startsWith(folder + path.sep);
    } catch {
      return false;
    }
  });
}

test('the downloaded game starts, signs in through the pipe and is killed; the next start skips the check', async () => {
  // The launcher in a folder of its own, so the game folder beside it starts empty.
  const installed = tempDir('install');
  const program = path.join(installed, 'HalvoraLauncher');
  copyFileSync(launcherPath, program);
  chmodSync(program, 0o755);
  const gameFolder = path.join(installed, 'client');
  const home = launcherHome();
  const report = path.join(home, 'game-report.json');
  const env = { FAKECLIENT_REPORT: report };
  const { page } = browser;

  let launcher = await startLauncher({ home, service, env, program });
  try {
    await openPage(page, launcher);
    await page.fill('#email', 'demo@halvora.test');
    await page.fill('#password', 'demo-password');
    await page.check('#remember-me', { force: true });
    await page.click('#login-btn');
    assert.equal(await playEnabled(page), 'Repair complete');

    await page.click('#play-btn');
    const got = await waitUntil(() => readReport(report), 30000, 'the game\'s report');
    const account = await launcher.call('GetSelectedAccount');
    assert.deepEqual(got.arguments, ['gf', String(await launcher.call('GetLanguage'))]);
    assert.equal(got.workingDirectory, gameFolder);
    assert.equal(got.replies['ClientLibrary.queryGameAccountName'], account.name);
    assert.equal(got.replies['ClientLibrary.initSession'], got.environment._TNT_SESSION_ID);
    const code = got.replies['ClientLibrary.queryAuthorizationCode'];
    assert.ok(code.length > 0);
    await waitUntil(() => processesIn(gameFolder).length === 2, 10000, 'the game and its client');
    assert.equal(launcher.child.log.includes(code), false, 'the authorization code is in the log');

    await page.click('#kill-btn');
    await waitUntil(() => processesIn(gameFolder).length === 0, 15000, 'the game to end');
  } finally {
    await launcher.stop();
  }

  // A file changed behind the launcher's back stays as it is: the verified
  // manifest is trusted without hashing.
  const changed = path.join(gameFolder, 'data', 'readme.txt');
  const original = readFileSync(changed, 'utf8');
  writeFileSync(changed, 'x'.repeat(original.length));
  launcher = await startLauncher({ home, service, env, program });
  try {
    await page.goto(launcher.url);  // the automatic sign-in may reload it at any time
    assert.equal(await playEnabled(page), 'Client up to date');
    assert.equal(readFileSync(changed, 'utf8'), 'x'.repeat(original.length));
  } finally {
    await launcher.stop();
  }
});
