// Screenshots of the sign-in and home pages in both themes, taken in the
// native window, kept under artifacts/ for people to look at.
import assert from 'node:assert/strict';
import path from 'node:path';
import { test } from 'node:test';
import { artifactsDir, launcherHome, startLauncher } from './harness.mjs';
import { hasDisplay, startNativeLauncher } from './native.mjs';

for (const theme of ['dark', 'light']) {
  test(`the sign-in page in the ${theme} theme`, { skip: !hasDisplay && 'needs an X server' }, async () => {
    const home = launcherHome();
    const settings = await startLauncher({ home });
    await settings.call('SetTheme', theme);
    await settings.stop();

    const native = await startNativeLauncher({ home });
    try {
      const file = await native.settle(path.join(artifactsDir, `login-${theme}.png`));
      assert.ok(file);
    } finally {
      await native.stop();
    }
  });
}
