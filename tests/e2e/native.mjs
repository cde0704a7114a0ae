// The launcher in its native window on the test's X server (DISPLAY), and
// screenshots of that window.
import { execFile } from 'node:child_process';
import { mkdirSync, renameSync, rmSync } from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import { launcherEnvironment, launcherPath, startChild, waitUntil } from './harness.mjs';

const run = promisify(execFile);

export const hasDisplay = Boolean(process.env.DISPLAY);

async function visibleWindow(title) {
  try {
    const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`]);
    return stdout.trim().split('\n')[0] || '';
  } catch {
    return '';  // xdotool answers 1 while no window matches
  }
}

// Pixels that differ between two PNG files (ImageMagick's absolute error
// count); with `fuzz`, only those whose colours lie further apart than that share
// of the colour range.
export async function differingPixels(a, b, { fuzz = '0%' } = {}) {
  try {
    await run('compare', ['-metric', 'AE', '-fuzz', fuzz, a, b, 'null:']);
    return 0;
  } catch (error) {
    const count = Number.parseFloat(error.stderr);
    if (Number.isNaN(count)) throw error;
    return count;
  }
}

// A copy of a PNG file with the rectangles `masks` ([x, y, width, height])
// painted black, written to `file`.
export async function masked(source, masks, file) {
  const draw = masks.flatMap(([x, y, width, height]) =>
    ['-draw', `rectangle ${x},${y} ${x + width - 1},${y + height - 1}`]);
  await run('convert', [source, '-fill', 'black', ...draw, file]);
  return file;
}

// Number of distinct colours in a PNG file; a handful for a window that shows no page yet.
async function colours(file) {
  const { stdout } = await run('identify', ['-format', '%k', file]);
  return Number.parseInt(stdout, 10);
}

// The native launcher; settle() keeps a screenshot of its window once the
// page in it has been drawn and stays put.
export async function startNativeLauncher({ home, service = null }) {
  const environment = launcherEnvironment(home, service);
  delete environment.HALVORA_SHELL;
  const child = startChild(launcherPath, [], environment);
  let window;
  try {
    window = await waitUntil(async () => {
      if (child.process.exitCode !== null) throw new Error('the launcher ended');
      return visibleWindow('Halvora Launcher');
    }, 30000, 'the native window');
  } catch (error) {
    await child.stop();
    throw new Error(`${error.message}; the launcher wrote:\n${child.log}`);
  }

  // A capture ends within 20 s: import waits for ever on a window that vanishes under it.
  async function capture(file) {
    await run('import', ['-window', window, file], { timeout: 20000 });
    return file;
  }

  return {
    child,
    window,
    // Waits until the window shows a drawn page that stays put for three
    // looks in a row (the ticking clock and the pulse of the progress bar
    // aside, a few thousand pixels at most) and differs from the screenshot
    // `unlike`, then keeps it as `file`.
    async settle(file, { unlike = null, timeoutMs = 90000 } = {}) {
      mkdirSync(path.dirname(file), { recursive: true });
      const next = `${file}.next.png`;
      await capture(file);
      let stillLooks = 0;
      try {
        await waitUntil(async () => {
          await new Promise((resolve) => setTimeout(resolve, 700));
          await capture(next);
          const drawn = await colours(next) > 100;
          const changed = !unlike || await differingPixels(unlike, next) > 50000;
          const still = await differingPixels(file, next) < 10000;
          stillLooks = drawn && changed && still ? stillLooks + 1 : 0;
          renameSync(next, file);
          return stillLooks >= 3;
        }, timeoutMs, `a settled page for ${file}`);
      } finally {
        rmSync(next, { force: true });
      }
      return file;
    },
    stop: () => child.stop(),
  };
}
