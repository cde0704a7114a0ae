// Screenshots of the sign-in and home pages in both themes, taken in the
// native window, kept under artifacts/ for people to look at and compared with
// the reference pictures in reference/ (HALVORA_UPDATE_REFERENCES=1 replaces
// them with the new screenshots after a change of look that is meant).
import assert from 'node:assert/strict';
import { copyFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { artifactsDir, launcherHome, startLauncher, startService, tempDir } from './harness.mjs';
import { differingPixels, hasDisplay, masked, startNativeLauncher } from './native.mjs';

const referenceDir = fileURLToPath(new URL('reference/', import.meta.url));

// What changes by itself, as [x, y, width, height]: on the home page the
// clock, the status line (the repair's last word depends on timing) and the
// pulsing server-status dot; on the sign-in page the pulsing status dot.
const homeMasks = [[770, 58, 81, 25], [1000, 465, 136, 23], [874, 60, 19, 21]];
const loginMasks = [[1196, 700, 21, 21]];

// Pixels may differ by anti-aliasing (a share of the colour range below the
// fuzz) or a little beyond it at the edges of round shapes; a style that is
// lost or changed moves far more pixels than the tolerance (a missing text
// colour alone changes several hundred).
const fuzz = '10%';
const tolerance = 500;

async function assertMatchesReference(shot, masks) {
  const reference = path.join(referenceDir, path.basename(shot));
  if (process.env.HALVORA_UPDATE_REFERENCES === '1') {
    copyFileSync(shot, reference);
    return;
  }
  const dir = tempDir('compare');
  try {
    const differing = await differingPixels(
      await masked(reference, masks, path.join(dir, 'reference.png')),
      await masked(shot, masks, path.join(dir, 'shot.png')), { fuzz });
    assert.ok(differing <= tolerance,
              `${shot} differs from ${reference} in ${differing} pixels (at most ${tolerance})`);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const skip = !hasDisplay && 'needs an X server';
let service;

before(async () => {
  service = await startService();
});

after(async () => {
  await service?.stop();
});

// Prepares a home through the browser shell (theme, and a remembered sign-in
// for the home page), then keeps a screenshot of the native window started on it.
async function screenshot(file, theme, { signedIn = false, unlike = null } = {}) {
  const home = launcherHome();
  const settings = await startLauncher({ home, service });
  await settings.call('SetTheme', theme);
  if (signedIn) {
    const answer = await settings.call('Login', 'demo@halvora.test', 'demo-password', '', true);
    assert.equal(answer.status, 'success');
  }
  await settings.stop();

  const native = await startNativeLauncher({ home, service });
  try {
    const shot = await native.settle(path.join(artifactsDir, file), { unlike });
    // Once more after the toast of the page's release check has left (4.3 s).
    await new Promise((resolve) => setTimeout(resolve, 4500));
    return await native.settle(shot);
  } finally {
    await native.stop();
  }
}

for (const theme of ['dark', 'light']) {
  test(`the sign-in and home pages in the ${theme} theme`, { skip }, async () => {
    const login = await screenshot(`login-${theme}.png`, theme);
    await assertMatchesReference(login, loginMasks);
    // The home page follows the automatic sign-in, which replaces the sign-in page.
    const home = await screenshot(`home-${theme}.png`, theme, { signedIn: true, unlike: login });
    await assertMatchesReference(home, homeMasks);
  });
}
