// The window and steps in its page that the window suites share; `sync` runs a script in the
// page and returns what it returns (WebKitWebDriver's execute/sync).
import path from 'node:path';

import { binDir } from './harness.mjs';
import { openWindow as openProgramWindow, waitFor } from './webdriver.mjs';

const TITLE = 'Tolvo QRcode v1.0.7';

// Starts the program in `env` under WebKitWebDriver; resolves once its window has the keyboard
// and its page is drawn. Ending the driver's session closes the window.
export const openWindow = (env) => openProgramWindow(path.join(binDir, 'tolvo-qrcode'), env, TITLE);

// Puts `text` into the input that `find` (a script expression) names, as the page's own input
// events bring a text in: for texts a test does not type itself.
export const fillText = (sync, find, text) =>
  sync(
    `const el = ${find};
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, arguments[0]);
    el.dispatchEvent(new Event('input', { bubbles: true })); return true;`,
    text,
  );

// Shows a section afresh, by way of another: a screen keeps its state only while it is shown.
export async function openSection(sync, title) {
  for (const next of ['운영 안내', title]) {
    await sync(
      `[...document.querySelectorAll('.nav-button')].find((b) => b.querySelector('span')?.textContent === arguments[0]).click();
      return true;`,
      next,
    );
    await waitFor(`the section ${next}`, () =>
      sync(`return document.querySelector('.page-banner h2')?.textContent === arguments[0];`, next),
    );
  }
}
