// The sign-in page against the local service: one-time code, refusal,
// remembered credentials, links.
import assert from 'node:assert/strict';
import net from 'node:net';
import { after, before, test } from 'node:test';
import { launcherHome, openBrowser, openPage, startLauncher, startService, waitUntil } from './harness.mjs';

const demo = { email: 'demo@halvora.test', password: 'demo-password' };
const otpUser = { email: 'otp@halvora.test', password: 'otp-password', code: '246810' };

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

async function withLauncher(options, body) {
  const launcher = await startLauncher(options);
  try {
    return await body(launcher);
  } finally {
    await launcher.stop();
  }
}

const toastTexts = (page) => page.locator('#toast-root > div').allTextContents();

test('a one-time code is asked for, its field focused, and the second attempt signs in', async () => {
  await withLauncher({ home: launcherHome(), service }, async (launcher) => {
    const { page } = browser;
    await openPage(page, launcher);
    assert.equal(await page.locator('#otp-container').isVisible(), false);
    await page.fill('#email', otpUser.email);
    await page.fill('#password', otpUser.password);
    await page.click('#login-btn');

    await page.locator('#otp-container').waitFor({ state: 'visible' });
    await page.waitForFunction(() => document.activeElement?.id === 'otp');
    assert.deepEqual(await toastTexts(page), ['\u2139Enter the one-time code from your authenticator app']);
    assert.equal(await page.locator('#login-btn').textContent(), 'Login');
    assert.equal(await page.locator('#login-btn').isEnabled(), true);

    // Enter in the code field starts the second attempt, which carries the code.
    await page.fill('#otp', otpUser.code);
    await page.press('#otp', 'Enter');
    await page.locator('#play-btn').waitFor({ timeout: 30000 });
    assert.equal(await launcher.call('GetSelectedAccount').then((a) => a.id), 2001);
  });
});

test('a wrong password shows the host\'s refusal and gives the button back', async () => {
  await withLauncher({ home: launcherHome(), service }, async (launcher) => {
    const { page } = browser;
    await openPage(page, launcher);
    await page.fill('#email', demo.email);
    await page.fill('#password', 'not-the-password');
    await page.click('#login-btn');
    await page.locator('#toast-root > div').first().waitFor();
    assert.deepEqual(await toastTexts(page), ['\u2716Invalid email or password']);
    await page.waitForFunction(() => !document.getElementById('login-btn').disabled);
    assert.equal(await page.locator('#login-btn').textContent(), 'Login');
  });
});

test('"Remember me" fills the fields at the next start', async () => {
  const home = launcherHome();
  await withLauncher({ home, service }, async (launcher) => {
    const { page } = browser;
    await openPage(page, launcher);
    await page.fill('#email', demo.email);
    await page.fill('#password', demo.password);
    await page.check('#remember-me', { force: true });
    await page.click('#login-btn');
    await page.locator('#play-btn').waitFor({ timeout: 30000 });
  });

  // At the next start the automatic sign-in waits on a service that never
  // answers; meanwhile the sign-in page shows what was remembered.
  const silent = net.createServer(() => {});
  await new Promise((resolve) => silent.listen(0, '127.0.0.1', resolve));
  const silentURL = `http://127.0.0.1:${silent.address().port}`;
  try {
    await withLauncher({ home, env: { BASE_URL: silentURL, IPV4_ECHO_URL: silentURL, IPV6_ECHO_URL: silentURL } },
                       async (launcher) => {
      const { page } = browser;
      await openPage(page, launcher);
      await page.waitForFunction(() => document.getElementById('email').value !== '');
      assert.equal(await page.inputValue('#email'), demo.email);
      assert.equal(await page.inputValue('#password'), demo.password);
      assert.equal(await page.isChecked('#remember-me'), true);
      assert.equal(await page.locator('#version-text').textContent(), 'SYSTEM V1.1.5');
    });
  } finally {
    silent.close();
  }
});

test('the links open the service web site in the system browser', async () => {
  await withLauncher({ home: launcherHome(), service }, async (launcher) => {
    const { page } = browser;
    await openPage(page, launcher);
    await page.getByRole('button', { name: 'Forgot password?' }).click();
    await page.getByRole('button', { name: 'Create one' }).click();
    await waitUntil(() => launcher.opened().length === 2, 10000, 'two opened addresses');
    assert.deepEqual(launcher.opened(), [`${service.url}/site/forgot-password`, `${service.url}/site/register`]);
  });
});

test('"Login with Discord" signs in through the service\'s Discord page in the system browser', async () => {
  await withLauncher({ home: launcherHome(), service }, async (launcher) => {
    const { page, context } = browser;
    await openPage(page, launcher);
    await page.click('#discord-login-btn');
    const [start] = await waitUntil(() => launcher.opened().length === 1 && launcher.opened(), 10000,
                                    'the Discord start address');
    assert.match(start, /^http:\/\/127\.0\.0\.1:\d+\/start\?key=[0-9a-f]{32}$/);

    // What the user's browser does: the launcher's start address sends it on
    // to the service's page, whose link leads back to the launcher.
    const tab = await context.newPage();
    try {
      await tab.goto(start);
      assert.match(tab.url(), new RegExp(`^${service.url}/auth/discord\\?launcher_port=\\d+$`));
      const callback = await tab.locator('#continue').getAttribute('href');
      const [answer] = await Promise.all([
        tab.waitForResponse((response) => response.url().includes('/callback?')),
        tab.click('#continue'),
      ]);
      assert.equal(answer.status(), 200);
      await page.locator('#play-btn').waitFor({ timeout: 30000 });
      assert.equal((await launcher.call('GetSelectedAccount')).name, 'demo_knight');
      assert.equal(launcher.child.log.includes(new URL(callback).searchParams.get('token')), false);
    } finally {
      if (!tab.isClosed()) await tab.close();
    }
  });
});
