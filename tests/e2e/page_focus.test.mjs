// The keyboard focus in Chromium through the test bridge: every control of every screen that Tab
// reaches shows a ring that can be seen (focus_ring.mjs), and a pointer press on a button, a
// check box, a tab or a sidebar button shows none.
import path from 'node:path';
import { after, before, describe } from 'node:test';

import { artifactDir, openBrowser, startBridge } from './harness.mjs';
import { TOUR_ITEMS, focusTests } from './focus_ring.mjs';

describe('the keyboard focus in Chromium', () => {
  let bridge;
  let browser;
  let page;
  let engine;

  before(async () => {
    bridge = await startBridge();
    browser = await openBrowser(bridge);
    page = await browser.context.newPage();
    await page.goto(bridge.origin + '/');
    engine = {
      run: (fn, ...args) => page.evaluate(`(${fn})(...${JSON.stringify(args)})`),
      tab: () => page.keyboard.press('Tab'),
      settle: () => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)))),
      picture: () => page.screenshot(),
      click: (x, y) => page.mouse.click(x, y),
    };
    for (const req of TOUR_ITEMS) await page.evaluate((req) => window.invoke('create_inventory', { req }), req);
    await page.reload();
    await page.locator('.inventory-table tbody tr').first().waitFor();
  });
  after(async () => {
    await browser?.close();
    await bridge?.stop();
  });

  focusTests(() => engine, path.join(artifactDir, 'focus-chromium'));
});
