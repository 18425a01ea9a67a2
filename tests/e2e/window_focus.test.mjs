// The keyboard focus in the real window (WebKitGTK under Xvfb, driven by WebKitWebDriver, with
// xdotool's keyboard and pointer): every control of every screen that Tab reaches shows a ring
// that can be seen (focus_ring.mjs), and a pointer press on a button, a check box, a tab or a
// sidebar button shows none.
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, before, describe } from 'node:test';

import { TOUR_ITEMS, focusTests } from './focus_ring.mjs';
import { artifactDir, binDir, tempDir } from './harness.mjs';
import { openWindow, waitFor } from './webdriver.mjs';

const TITLE = 'Tolvo QRcode v1.0.7';
const x11 = (tool, ...args) => execFileSync(tool, args, { encoding: 'utf8' });

describe('the keyboard focus in the real window', () => {
  const work = tempDir('tolvo-window-focus-');
  const env = {
    ...process.env,
    CORVATILE_DATA_DIR: path.join(work.dir, 'data'),
    XDG_DATA_HOME: path.join(work.dir, 'share'),
  };
  let driver;
  let windowId;
  let engine;

  before(async () => {
    for (const req of TOUR_ITEMS) {
      execFileSync(path.join(binDir, 'tolvo-invoke'), ['create_inventory', JSON.stringify({ req })], { env });
    }
    ({ driver, windowId } = await openWindow(path.join(binDir, 'tolvo-qrcode'), env, TITLE));
    await waitFor('the items', () =>
      driver.call('POST', '/execute/sync', {
        script: `return !!document.querySelector('.inventory-table tbody tr');`,
        args: [],
      }),
    );
    engine = {
      run: (fn, ...args) => driver.call('POST', '/execute/sync', { script: `return (${fn})(...arguments);`, args }),
      tab: () => x11('xdotool', 'key', 'Tab'),
      settle: () => driver.run('(done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true)))'),
      // The web view's own picture (one taken of the X window can be further behind).
      picture: async () => Buffer.from(await driver.call('GET', '/screenshot'), 'base64'),
      framesBehind: true,
      click: (x, y) => {
        x11('xdotool', 'mousemove', '--window', windowId, String(x), String(y));
        x11('xdotool', 'click', '1');
      },
    };
  });
  after(async () => {
    await driver?.call('DELETE', '').catch(() => {});
    await driver?.stop();
    work.remove();
  });

  focusTests(() => engine, path.join(artifactDir, 'focus-window'));
});
