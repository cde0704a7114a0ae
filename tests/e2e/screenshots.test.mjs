// Screenshots of the sign-in and home pages in both themes, taken in the
// native window, kept under artifacts/ for people to look at.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { artifactsDir, launcherHome, startLauncher, startService } from './harness.mjs';
import { hasDisplay, startNativeLauncher } from './native.mjs';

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
    assert.ok(login);
    // The home page follows the automatic sign-in, which replaces the sign-in page.
    assert.ok(await screenshot(`home-${theme}.png`, theme, { signedIn: true, unlike: login }));
  });
}
