// The real window under Xvfb (run through xvfb-run), driven by WebKitWebDriver: its title, size
// and minimum size as the X server sees them, one invoke round trip in the window's own web
// view, the page's origin rules, exit status 0 when it closes, and a failed setup's message box;
// and the README's picture of the program.
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { once } from 'node:events';
import { chmodSync, existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, describe, test } from 'node:test';

import {
  PLATFORM_INFO,
  SCRIPT_PATH,
  artifactDir,
  binDir,
  keepPrintPicture,
  labelPictureCodeShare,
  labelPrintSeen,
  labelPrintWanted,
  newRequestWith,
  pdfPages,
  sourceDir,
  tempDir,
  withFileSizeLimit,
} from './harness.mjs';
import { Driver, waitFor } from './webdriver.mjs';

const TITLE = 'Tolvo QRcode v1.0.7';
const program = path.join(binDir, 'tolvo-qrcode');

function x11(tool, ...args) {
  return execFileSync(tool, args, { encoding: 'utf8' });
}

function windowGeometry(id) {
  const info = x11('xwininfo', '-id', id);
  return {
    width: Number(/Width: (\d+)/.exec(info)[1]),
    height: Number(/Height: (\d+)/.exec(info)[1]),
  };
}

// Visible top-level windows of a process (GTK also maps a tiny leader window; callers filter).
function windowsOf(pid) {
  try {
    return x11('xdotool', 'search', '--onlyvisible', '--pid', String(pid)).trim().split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

describe('the real window', () => {
  const work = tempDir('tolvo-window-');
  const statusFile = path.join(work.dir, 'status');
  const openedFile = path.join(work.dir, 'opened');
  // A local file of our own for the page to try to read or open; it must never get to it.
  const localFile = path.join(work.dir, 'local.txt');
  const localUrl = `file://${localFile}`;
  const documents = path.join(work.dir, '문서');
  let driver;
  let windowId;

  before(async () => {
    // The driver starts the program itself; a wrapper keeps its exit status for the last test.
    const wrapper = path.join(work.dir, 'tolvo-qrcode.sh');
    writeFileSync(wrapper, `#!/bin/sh\n"${program}" "$@"\necho $? > "${statusFile}"\n`);
    chmodSync(wrapper, 0o755);
    writeFileSync(localFile, 'local\n');
    // A stand-in for the system's browser and mail program: it writes down what it was handed.
    const share = path.join(work.dir, 'share');
    const config = path.join(work.dir, 'config');
    mkdirSync(path.join(share, 'applications'), { recursive: true });
    mkdirSync(config, { recursive: true });
    writeFileSync(
      path.join(share, 'applications', 'tolvo-test-opener.desktop'),
      '[Desktop Entry]\nType=Application\nName=Test opener\nNoDisplay=true\n' +
        `Exec=/bin/sh -c 'echo "$1" >> ${openedFile}' sh %u\n` +
        'MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/tel;x-scheme-handler/file;\n',
    );
    // The user's documents folder, as the desktop names it, where a save dialog opens.
    mkdirSync(documents, { recursive: true });
    writeFileSync(path.join(config, 'user-dirs.dirs'), `XDG_DOCUMENTS_DIR="${documents}"\n`);
    writeFileSync(
      path.join(config, 'mimeapps.list'),
      '[Default Applications]\n' +
        ['http', 'https', 'mailto', 'tel', 'file'].map((s) => `x-scheme-handler/${s}=tolvo-test-opener.desktop\n`).join(''),
    );
    driver = await Driver.start({
      ...process.env,
      CORVATILE_DATA_DIR: path.join(work.dir, 'data'),
      XDG_DATA_HOME: share,
      XDG_CONFIG_HOME: config,
    });
    const session = await driver.newSession(wrapper);
    assert.equal(session.capabilities.browserName, 'Tolvo_QRcode');
    assert.equal(session.capabilities.browserVersion, '1.0.7');
    windowId = await waitFor('the main window', () => {
      try {
        return x11('xdotool', 'search', '--onlyvisible', '--name', `^${TITLE}$`).trim().split('\n')[0];
      } catch {
        return undefined;
      }
    });
    await driver.run(`(done) => {
      const ready = () => document.querySelector('aside.sidebar') ? done(true) : setTimeout(ready, 50);
      ready();
    }`);
  });
  after(async () => {
    await driver?.stop();
    work.remove();
  });

  test('opens as one window, 1280 x 800, titled with the version, at least 1024 x 600', () => {
    assert.deepEqual(windowGeometry(windowId), { width: 1280, height: 800 });
    const name = x11('xprop', '-id', windowId, '_NET_WM_NAME');
    assert.equal(name.trim(), `_NET_WM_NAME(UTF8_STRING) = "${TITLE}"`);
    const hints = x11('xprop', '-id', windowId, 'WM_NORMAL_HINTS');
    assert.match(hints, /program specified minimum size: 1024 by 600/);
    assert.doesNotMatch(hints, /maximum size/);
  });

  test("the page has its own title, and the window keeps the program's", async () => {
    assert.equal(await driver.call('GET', '/title'), 'Corvatile');
    assert.equal(await driver.call('GET', '/url'), 'corvatile-app://localhost/index.html');
    assert.match(x11('xprop', '-id', windowId, 'WM_NAME'), new RegExp(`"${TITLE}"`));
    // A picture of the shell for people to look at; the first frames may still be painting.
    await sleep(1000);
    mkdirSync(artifactDir, { recursive: true });
    x11('import', '-window', 'root', path.join(artifactDir, 'window-shell.png'));
  });

  test("the page's emoji icons are drawn in colour, not as empty boxes", async () => {
    // Each icon drawn in black on a canvas: a colour emoji font leaves coloured pixels; a missing
    // one leaves a black box outline or nothing.
    const colourless = await driver.run(`(done) => {
      const canvas = document.createElement('canvas');
      canvas.width = canvas.height = 48;
      const g = canvas.getContext('2d', { willReadFrequently: true });
      done(['📄', '🏷', '🖨', '✅', '❌', '📊', '📋', '📥', '🖼'].filter((icon) => {
        g.clearRect(0, 0, 48, 48);
        g.fillStyle = '#000';
        g.font = '32px sans-serif';
        g.textBaseline = 'top';
        g.fillText(icon, 4, 4);
        const px = g.getImageData(0, 0, 48, 48).data;
        for (let i = 0; i < px.length; i += 4) {
          if (px[i + 3] > 128 && Math.max(px[i], px[i + 1], px[i + 2]) - Math.min(px[i], px[i + 1], px[i + 2]) > 60) return false;
        }
        return true;
      }));
    }`);
    assert.deepEqual(colourless, []);
    // A picture of the workbook screen, whose buttons carry most of the icons, for people to look at.
    const shown = await driver.run(`(done) => {
      [...document.querySelectorAll('.nav-button')].find((b) => b.textContent.includes('엑셀/백업')).click();
      const check = () => document.querySelector('.page-banner h2')?.textContent === '엑셀 / 백업'
        ? setTimeout(() => done(document.querySelector('.page-banner h2').textContent), 1000) : setTimeout(check, 50);
      check();
    }`);
    assert.equal(shown, '엑셀 / 백업');
    mkdirSync(artifactDir, { recursive: true });
    x11('import', '-window', 'root', path.join(artifactDir, 'window-icons.png'));
    await driver.run(`(done) => { document.querySelector('.nav-button').click(); setTimeout(() => done(true), 100); }`);
  });

  test('invoke round trips through the dispatcher, and a failure rejects with a string', async () => {
    const info = await driver.run(
      `(done) => window.invoke('get_platform_info', {}).then(done, (e) => done({ rejected: e }))`,
    );
    assert.deepEqual(info, PLATFORM_INFO);
    const failure = await driver.run(`(done) => window.invoke('Get_settings').then(
      () => done('resolved'), (e) => done({ type: typeof e, isError: e instanceof Error, value: e }))`);
    assert.deepEqual(failure, { type: 'string', isError: false, value: 'Command Get_settings not found' });
    const settings = await driver.run(
      `(done) => window.invoke('get_settings', {}).then(done, (e) => done({ rejected: e }))`,
    );
    assert.equal(settings.code_type, 'qr');
    // Many calls in flight at once, task commands among them, each answered with its own reply.
    const many = await driver.run(`(done) => Promise.all(Array.from({ length: 60 }, (_, i) =>
      i % 3 === 0 ? window.invoke('get_settings', {}).then((s) => s.code_type)
      : i % 3 === 1 ? window.invoke('get_platform_info', {}).then((p) => p.os)
      : window.invoke('No_such_' + i).catch((e) => e))).then(done, (e) => done({ rejected: String(e) }))`);
    assert.deepEqual(
      many,
      Array.from({ length: 60 }, (_, i) =>
        i % 3 === 0 ? 'qr' : i % 3 === 1 ? 'windows' : `Command No_such_${i} not found`,
      ),
    );
  });

  test('the page is served from the program by its path rules; local files stay out', async () => {
    const built = createHash('sha256')
      .update(readFileSync(path.join(sourceDir, 'build', SCRIPT_PATH)))
      .digest('hex');
    const served = await driver.run(`async (done) => {
      const hex = (buf) => [...new Uint8Array(buf)].map((b) => b.toString(16).padStart(2, '0')).join('');
      const script = await fetch('${SCRIPT_PATH}');
      const doc = await fetch('/index.html?x#y');
      const root = await fetch('/');
      const upper = await fetch('/INDEX.HTML');
      let local;
      try { await fetch(${JSON.stringify(localUrl)}); local = 'read'; } catch (e) { local = 'refused'; }
      done({
        script: hex(await crypto.subtle.digest('SHA-256', await script.arrayBuffer())),
        scriptType: script.headers.get('content-type'),
        doc: [doc.status, doc.headers.get('content-type'), doc.headers.get('content-security-policy')],
        root: (await root.text()).includes('<title>Corvatile</title>'),
        upper: upper.status,
        local,
      });
    }`);
    assert.deepEqual(served, {
      script: built,
      scriptType: 'text/javascript',
      doc: [200, 'text/html', null],
      root: true,
      upper: 404,
      local: 'refused',
    });
  });

  test('host commands outside the grants are refused by name', async () => {
    const refused = await driver.run(`(done) => Promise.all([
      window.invoke('window:set_title', { title: 'x' }).catch((e) => e),
      window.invoke('fs:read_text_file', { path: ${JSON.stringify(localFile)} }).catch((e) => e),
      window.invoke('opener:open_url', { url: ${JSON.stringify(localUrl)} }).catch((e) => e),
    ]).then(done)`);
    assert.deepEqual(refused, [
      'Command window:set_title not allowed on window "main"',
      'Command fs:read_text_file not allowed on window "main"',
      `Command opener:open_url refused the URL ${localUrl}: not allowed by the opener's scope`,
    ]);
  });

  test('the page cannot navigate away from its own origin', async () => {
    await driver.run(`(done) => { location.href = 'https://example.com/'; setTimeout(() => done(true), 500); }`);
    await sleep(300);
    assert.equal(await driver.call('GET', '/url'), 'corvatile-app://localhost/index.html');
    assert.equal(await driver.run(`(done) => done(typeof window.invoke)`), 'function');
  });

  // Real input: a click into the departments field, a name typed key by key with a mistake mended
  // by BackSpace, Enter; then a click on the save button, which stays at the bottom right.
  test('presets: an added value shows as the selected row, and the notice of a save leaves the save button clear', async () => {
    const sync = (script, ...args) => driver.call('POST', '/execute/sync', { script, args });
    const clickOn = async (find) => {
      const [x, y] = await sync(`const el = (${find})();
        el.scrollIntoView({ block: 'nearest' });
        const r = el.getBoundingClientRect();
        return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];`);
      x11('xdotool', 'mousemove', '--window', windowId, String(x), String(y));
      x11('xdotool', 'click', '1');
      await sleep(300);
    };
    await clickOn(`() => [...document.querySelectorAll('.nav-button')].find((b) => b.textContent.includes('입력 설정'))`);
    await waitFor('the presets screen', () => sync(`return !!document.querySelector('.preset-card input');`));
    await clickOn(`() => document.querySelector('.preset-card input')`);
    x11('xdotool', 'type', '--delay', '40', '--', 'Dept-09x');
    x11('xdotool', 'key', 'BackSpace', 'Return');
    const row = await waitFor('the new row selected', () =>
      sync(`const card = document.querySelector('.preset-card');
        const row = card.querySelector('.preset-row-selected');
        if (!row) return null;
        const r = row.getBoundingClientRect();
        const list = card.querySelector('.preset-list').getBoundingClientRect();
        return { text: row.textContent, inView: r.top >= list.top && r.bottom <= list.bottom,
          last: row === card.querySelector('.preset-list').lastElementChild };`),
    );
    assert.deepEqual(row, { text: 'Dept-09', inView: true, last: true });
    mkdirSync(artifactDir, { recursive: true });
    x11('import', '-window', 'root', path.join(artifactDir, 'window-presets-added.png'));

    const saveButton = `() => document.querySelector('.sticky-actions .btn-primary')`;
    await clickOn(saveButton);
    await waitFor('the notice of the save', () =>
      sync(`return [...document.querySelectorAll('.toast')].some((t) => t.textContent.includes('설정이 저장되었습니다.'));`),
    );
    const clear = await sync(`const b = (${saveButton})().getBoundingClientRect();
      const apart = (t) => t.right <= b.left || t.left >= b.right || t.bottom <= b.top || t.top >= b.bottom;
      return { apart: [...document.querySelectorAll('.toast')].every((t) => apart(t.getBoundingClientRect())),
        onTop: document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2) === (${saveButton})() };`);
    x11('import', '-window', 'root', path.join(artifactDir, 'window-presets-saved.png'));
    assert.deepEqual(clear, { apart: true, onTop: true });
    // Pressed again while the notice shows, it saves again.
    await clickOn(saveButton);
    await waitFor('the notice of the second save', () =>
      sync(`return document.querySelectorAll('.toast-success').length === 2;`),
    );
    await clickOn(`() => document.querySelector('.nav-button')`);
  });

  // WebKit prints nothing while WebDriver drives the window, and the window's own print opens the
  // system's dialog: the page is saved as it stands when the print would start, and
  // tolvo-webkit-print prints it through WebKitGTK on the paper the host sets for it. Every size
  // of the dialog's buttons prints, and sizes only the settings can hold, typed into the label
  // settings screen: each on one page of its size, its code at full size and readable, and only
  // once its picture is decoded, never sooner than 150 ms after the click.
  test('a label printed through WebKitGTK fills one page of its own size at every size, after its picture is decoded; the sheet prints on A4', async () => {
    const sync = (script, ...args) => driver.call('POST', '/execute/sync', { script, args });
    const printDir = path.join(work.dir, 'print');
    mkdirSync(printDir);
    const req = newRequestWith({ item_name: '라벨 인쇄 점검', item_type: '가구', generate_qr: true });
    const item = await driver.run(`(done) => window.invoke('create_inventory', { req: ${JSON.stringify(req)} })
      .then(done, (e) => done({ rejected: e }))`);
    assert.equal(typeof item.qr_token, 'string', JSON.stringify(item));
    const button = (selector, text) =>
      `[...document.querySelectorAll('${selector}')].find((b) => b.textContent.includes('${text}'))`;
    const showSection = async (name, ready) => {
      await sync(`${button('.nav-button', name)}.click(); return true;`);
      await waitFor(`the section ${name}`, () => sync(`return !!(${ready});`));
    };
    // The dialog of the item, opened by a double click on its row, on its label tab.
    const openLabelTab = async () => {
      await showSection('대시보드', `document.querySelector('.sidebar-footer button')`);
      await sync(`document.querySelector('.sidebar-footer button').click(); return true;`);
      await waitFor('the item row', () =>
        sync(`const cell = ${button('.inventory-table tbody td', item.item_name)};
          if (cell) cell.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
          return !!cell;`),
      );
      await waitFor('the print dialog', () => sync(`return !!${button('.print-tab-btn', '라벨 출력기')};`));
      await sync(`${button('.print-tab-btn', '라벨 출력기')}.click(); return true;`);
      await waitFor('the label preview', () => sync(`return !!document.querySelector('.label-preview-qr');`));
      // What the page shows and how far it is when it would print.
      await sync(`window.__labelPrints = [];
        window.__print = window.print;
        window.print = () => {
          const picture = document.querySelector('.single-label-print-qr');
          window.__labelPrints.push({
            decoded: !!picture && picture.complete && picture.naturalWidth > 0,
            afterClickMs: performance.now() - window.__labelClickAt,
          });
        };
        return true;`);
    };
    const closeDialog = () =>
      sync(`window.print = window.__print; ${button('.print-modal-actions .btn', '닫기')}.click(); return true;`);
    // A real click on the settings field captioned `label`, and `text` typed over what it holds.
    const typeInto = async (label, text) => {
      const field = `[...document.querySelectorAll('.field')].find((f) => f.querySelector('.field-label')?.textContent === '${label}').querySelector('input')`;
      const [x, y] = await sync(`const r = ${field}.getBoundingClientRect();
        return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];`);
      x11('xdotool', 'mousemove', '--window', windowId, String(x), String(y));
      x11('xdotool', 'click', '1');
      await waitFor(`the field ${label} focused`, () => sync(`return document.activeElement === ${field};`));
      x11('xdotool', 'key', 'ctrl+a');
      x11('xdotool', 'type', '--delay', '60', '--', text);
      await waitFor(`${text} in ${label}`, () => sync(`return ${field}.value === '${text}';`));
    };
    // The page with its style sheet inlined, as it stands.
    const savePage = async (name) => {
      const html = await driver.run(`async (done) => {
        const link = document.querySelector('link[rel="stylesheet"]');
        const style = document.createElement('style');
        style.textContent = await (await fetch(link.href)).text();
        const copy = document.documentElement.cloneNode(true);
        copy.querySelectorAll('script').forEach((script) => script.remove());
        copy.querySelector('link[rel="stylesheet"]').replaceWith(style);
        done('<!doctype html>\\n' + copy.outerHTML);
      }`);
      const file = path.join(printDir, `${name}.html`);
      writeFileSync(file, html);
      return file;
    };
    const printPage = (file) => {
      const pdf = file.replace(/\.html$/, '.pdf');
      execFileSync(path.join(binDir, 'tolvo-webkit-print'), [file, pdf], {
        env: {
          ...process.env,
          XDG_CACHE_HOME: path.join(printDir, 'cache'),
          XDG_DATA_HOME: path.join(printDir, 'share'),
          XDG_CONFIG_HOME: path.join(printDir, 'config'),
          MESA_SHADER_CACHE_DISABLE: 'true',
        },
        stdio: ['ignore', 'inherit', 'inherit'],
        timeout: 90000,
      });
      return pdf;
    };
    // WebKit writes a page a whole number of points in size: a paper within half a point of the
    // label's millimetres is the label's.
    const paperOf = (pdf, width, height) => {
      const { widthMm, heightMm } = pdfPages(pdf);
      const halfPointMm = 25.4 / 72 / 2;
      const near = Math.abs(widthMm - width) <= halfPointMm && Math.abs(heightMm - height) <= halfPointMm;
      return near ? `${width} × ${height}` : `${widthMm.toFixed(2)} × ${heightMm.toFixed(2)}`;
    };
    const seen = [];
    const printLabel = async (width, height) => {
      const printed = await sync(`return window.__labelPrints.length;`);
      await sync(`window.__labelClickAt = performance.now(); ${button('button', 'PDF/일반 인쇄')}.click(); return true;`);
      const when = await waitFor('the label print', () => sync(`return window.__labelPrints[${printed}];`));
      const codeShare = await sync(`return (${labelPictureCodeShare})();`);
      const name = `label-${width}x${height}`;
      const pdf = printPage(await savePage(name));
      await sync(`window.dispatchEvent(new Event('afterprint')); return true;`);
      const label = labelPrintSeen(pdf, printDir, { width, height, codeShare, token: item.qr_token });
      seen.push({
        ...label,
        paper: paperOf(pdf, width, height),
        decoded: label.decoded && when.decoded,
        notBefore150ms: when.afterClickMs >= 150,
      });
      keepPrintPicture(pdf, `window-${name}`);
    };

    await openLabelTab();
    const presets = (
      await sync(`return [...document.querySelectorAll('.label-preset-btn')].map((b) => b.textContent);`)
    ).map((text) => /^(\d+) × (\d+) mm/.exec(text).slice(1).map(Number));
    assert.equal(presets.length, 11);
    for (const [width, height] of presets) {
      await sync(`${button('.label-preset-btn', `${width} × ${height} mm`)}.click(); return true;`);
      await printLabel(width, height);
    }
    await closeDialog();
    // Sizes no button offers, among them 2 × 1 inches and a label taller than wide.
    const settingsOnly = [
      [40, 20],
      [50.8, 25.4],
      [30, 60],
    ];
    for (const [width, height] of settingsOnly) {
      await showSection('라벨 출력', `document.querySelector('.settings-grid.three')`);
      await typeInto('폭(mm)', String(width));
      await typeInto('높이(mm)', String(height));
      // The dialog starts from the saved settings: its notice, and no earlier one, says they are.
      await sync(`document.querySelectorAll('.toast').forEach((t) => { t.dataset.before = 'yes'; });
        ${button('.panel-actions .btn', '설정 저장')}.click(); return true;`);
      await waitFor('the notice of the save', () =>
        sync(`return [...document.querySelectorAll('.toast')].some((t) =>
          !t.dataset.before && t.textContent.includes('설정이 저장되었습니다.'));`),
      );
      await openLabelTab();
      assert.equal(
        await sync(`return document.querySelector('.label-preview-hint').textContent;`),
        `${width} × ${height} mm · ZPL (Zebra ZD-421T)`,
      );
      await printLabel(width, height);
      await closeDialog();
    }
    const sizes = [...presets, ...settingsOnly];
    assert.deepEqual(
      seen,
      sizes.map((size) => ({ ...labelPrintWanted(size), notBefore150ms: true })),
    );

    await openLabelTab();
    await sync(`${button('.print-tab-btn', '상세 인쇄')}.click(); return true;`);
    await waitFor('the sheet with its QR code', () =>
      sync(`const qr = document.querySelector('.print-qr'); return !!qr && qr.complete;`),
    );
    const sheetPdf = printPage(await savePage('sheet'));
    const sheet = pdfPages(sheetPdf);
    assert.deepEqual([sheet.pages, Math.round(sheet.widthMm), Math.round(sheet.heightMm)], [1, 210, 297]);
    keepPrintPicture(sheetPdf, 'window-sheet-a4');
    await closeDialog();
  });

  test('cannot be made smaller than 1024 x 600', async () => {
    const rect = await driver.call('POST', '/window/rect', { width: 800, height: 500 });
    assert.deepEqual([rect.width, rect.height], [1024, 600]);
    await waitFor('the resize', () => windowGeometry(windowId).width === 1024);
    assert.deepEqual(windowGeometry(windowId), { width: 1024, height: 600 });
    const larger = await driver.call('POST', '/window/rect', { width: 1400, height: 900 });
    assert.deepEqual([larger.width, larger.height], [1400, 900]);
  });

  // Starts `call` in the page without waiting; the page keeps its outcome for settled().
  async function startInPage(call) {
    await driver.call('POST', '/execute/sync', {
      script: `window.__outcome = undefined; (${call}).then((v) => { window.__outcome = { value: v }; },
        (e) => { window.__outcome = { error: e }; }); return true;`,
      args: [],
    });
  }
  const settled = () =>
    waitFor('the call to settle', () =>
      driver.call('POST', '/execute/sync', { script: 'return window.__outcome;', args: [] }),
    );

  // The program's own top-level window whose title is `title` (a dialog of the window).
  const dialogTitled = (title) =>
    waitFor(`the window "${title}"`, () => {
      try {
        return x11('xdotool', 'search', '--onlyvisible', '--name', `^${title}$`).trim().split('\n')[0];
      } catch {
        return undefined;
      }
    });

  function press(windowId, key) {
    x11('xdotool', 'windowfocus', '--sync', windowId);
    x11('xdotool', 'key', key);
  }

  // The program runs in this suite's source folder: a save dialog must not open there.
  test("the file dialogs are the system's: a cancel gives null, a choice its path in the user's documents", async () => {
    await startInPage(`window.invoke('dialog:open', { options: { multiple: false,
      filters: [{ name: 'Excel', extensions: ['xlsx', 'xls'] }] } })`);
    press(await dialogTitled('열기'), 'Escape');
    assert.deepEqual(await settled(), { value: null });

    await startInPage(`window.invoke('dialog:save', { options: { defaultPath: 'Corvatile_DB_2026-01-02.db',
      filters: [{ name: 'DB', extensions: ['db'] }] } })`);
    press(await dialogTitled('다른 이름으로 저장'), 'Return');
    const saved = await settled();
    assert.equal(typeof saved.value, 'string', JSON.stringify(saved));
    assert.equal(saved.value, path.join(documents, 'Corvatile_DB_2026-01-02.db'));
  });

  test('window.confirm asks in a message box: OK gives true, Escape false', async () => {
    for (const [key, answer] of [
      ['Return', true],
      ['Escape', false],
    ]) {
      await startInPage(`new Promise((resolve) => setTimeout(() => resolve(window.confirm('삭제할까요?')), 0))`);
      const box = await waitFor('the confirm box', () => {
        try {
          return x11('xdotool', 'search', '--onlyvisible', '--name', `^${TITLE}$`)
            .trim()
            .split('\n')
            .find((id) => id !== windowId);
        } catch {
          return undefined;
        }
      });
      press(box, key);
      assert.deepEqual(await settled(), { value: answer }, key);
    }
  });

  test('web and mail links open in the system handler, and the page stays', async () => {
    const links = [
      ['same-tab', 'https://example.com/help?q=1', ''],
      ['new-tab', 'https://example.com/new', '_blank'],
      ['mail', 'mailto:admin@example.com', ''],
      ['local-file', localUrl, ''],
    ];
    for (const [id, href, target] of links) {
      await driver.call('POST', '/execute/sync', {
        script: `const a = document.createElement('a');
          a.id = arguments[0]; a.href = arguments[1]; a.target = arguments[2]; a.textContent = arguments[0];
          a.style.cssText = 'position:fixed;top:4px;left:4px;z-index:99999;padding:8px;background:#fff';
          document.body.appendChild(a); return true;`,
        args: [id, href, target],
      });
      const element = await driver.call('POST', '/element', { using: 'css selector', value: `#${id}` });
      await driver.call('POST', `/element/${Object.values(element)[0]}/click`, {});
      await driver.call('POST', '/execute/sync', {
        script: `document.getElementById(arguments[0]).remove(); return true;`,
        args: [id],
      });
    }
    // The URL opener's own command, within its scope.
    const byCommand = await driver.run(`(done) =>
      window.invoke('opener:open_url', { url: 'tel:+82-2-000-0000' }).then(done, (e) => done({ rejected: e }))`);
    assert.equal(byCommand, null);
    const opened = await waitFor('the handler to run', () => {
      const text = existsSync(openedFile) ? readFileSync(openedFile, 'utf8') : '';
      return text.split('\n').filter(Boolean).length >= 4 && text;
    });
    await sleep(500); // a file: link, were it passed on, would show up by now
    assert.deepEqual(readFileSync(openedFile, 'utf8').split('\n').filter(Boolean).sort(), [
      'https://example.com/help?q=1',
      'https://example.com/new',
      'mailto:admin@example.com',
      'tel:+82-2-000-0000',
    ]);
    assert.ok(opened);
    assert.equal(await driver.call('GET', '/url'), 'corvatile-app://localhost/index.html');
  });

  // A write past a file-size limit (`ulimit -f`, or FAT32's largest file on a USB stick) raised
  // SIGXFSZ and ended the program mid-save. The limit is set on the running program alone (its
  // web view's processes keep theirs): the save fails with the message that names the file, the
  // earlier file stays, and the window goes on. Files of 4,000 bytes at most, less than the
  // template.
  test('a save past a file-size limit fails naming the file, and the window goes on', async () => {
    const target = path.join(work.dir, 'usb', '서식.xlsx');
    mkdirSync(path.dirname(target));
    writeFileSync(target, 'the earlier template');
    const pid = x11('xdotool', 'getwindowpid', windowId).trim();
    const reply = await withFileSizeLimit(pid, 4000, () =>
      driver.run(`(done) => window.invoke('export_inventory_template', { path: ${JSON.stringify(target)} })
        .then(done, (e) => done({ rejected: e }))`),
    );
    assert.deepEqual(reply, { rejected: `디스크 공간이 부족하여 파일을 저장하지 못했습니다: ${target}` });
    assert.equal(readFileSync(target, 'utf8'), 'the earlier template');
    assert.deepEqual(readdirSync(path.dirname(target)), ['서식.xlsx']);
    assert.deepEqual(
      await driver.run(`(done) => window.invoke('get_platform_info', {}).then(done, (e) => done({ rejected: e }))`),
      PLATFORM_INFO,
    );
  });

  test('closing the window ends the program with status 0', async () => {
    await driver.call('DELETE', '/window');
    const status = await waitFor('the exit status', () => existsSync(statusFile) && readFileSync(statusFile, 'utf8').trim());
    assert.equal(status, '0');
  });
});

// The README's picture of the program (a copy is kept as docs/window.png): the dashboard at the
// window's own size with the 500 sample items that the 엑셀/백업 screen's button makes, the list
// scrolled into view and its first item's QR code beside it. A window of its own, on a data folder
// that tolvo-invoke fills before the window opens.
describe("the README's picture", () => {
  test('shows the dashboard with the sample data at 1280 x 800', async () => {
    const work = tempDir('tolvo-window-readme-');
    const env = {
      ...process.env,
      CORVATILE_DATA_DIR: path.join(work.dir, 'data'),
      XDG_DATA_HOME: path.join(work.dir, 'share'),
    };
    execFileSync(path.join(binDir, 'tolvo-invoke'), ['generate_local_dummy_data', '{"count":500}'], {
      env,
      stdio: ['ignore', 'ignore', 'inherit'],
    });
    const driver = await Driver.start(env);
    try {
      await driver.newSession(program);
      const sync = (script, ...args) => driver.call('POST', '/execute/sync', { script, args });
      await waitFor(
        'the sample rows',
        () => sync(`return document.querySelector('.table-toolbar strong')?.textContent === '500';`).catch(() => false),
        120000,
      );
      await sync(`document.querySelector('.inventory-table tbody tr[title]').click(); return true;`);
      await waitFor('the chosen item', () => sync(`return !!document.querySelector('.dashboard-detail .tabs');`));
      await sync(`[...document.querySelectorAll('.dashboard-detail .tab')].find((b) => b.textContent === '코드').click();
        return true;`);
      await waitFor('its QR code', () =>
        sync(`const code = document.querySelector('.dashboard-detail .qr-image');
          return !!code && code.complete && code.naturalWidth > 0;`),
      );
      await sync(`document.querySelector('.inventory-list-panel').scrollIntoView({ block: 'start' }); return true;`);
      const token = await sync(
        `return document.querySelector('.dashboard-detail .qr-url').textContent.replace('토큰: ', '');`,
      );
      const windowId = x11('xdotool', 'search', '--onlyvisible', '--name', `^${TITLE}$`).trim().split('\n')[0];
      const at = x11('xdotool', 'getwindowgeometry', '--shell', windowId);
      const crop = `1280x800+${/X=(-?\d+)/.exec(at)[1]}+${/Y=(-?\d+)/.exec(at)[1]}`;
      mkdirSync(artifactDir, { recursive: true });
      const picture = path.join(artifactDir, 'window-readme.png');
      // The screen as it shows, cut to the window, taken again until it shows the code painted,
      // readable from the picture itself.
      await waitFor('a picture whose QR code reads', () => {
        x11('import', '-window', 'root', '-crop', crop, '+repage', picture);
        return spawnSync('zbarimg', ['-q', '--raw', picture], { encoding: 'utf8' }).stdout.trim() === token;
      });
      assert.equal(x11('identify', '-format', '%w x %h', picture), '1280 x 800');
    } finally {
      await driver.call('DELETE', '').catch(() => undefined);
      await driver.stop();
      work.remove();
    }
  });
});

describe('a failed setup', () => {
  test('shows its text in a message box and on standard error, then exits 101', async () => {
    const work = tempDir('tolvo-window-fail-');
    try {
      const notAFolder = path.join(work.dir, 'file');
      writeFileSync(notAFolder, 'x');
      const child = spawn(program, [], {
        env: { ...process.env, CORVATILE_DATA_DIR: notAFolder },
        stdio: ['ignore', 'ignore', 'pipe'],
      });
      let stderr = '';
      child.stderr.on('data', (chunk) => {
        stderr += chunk;
      });
      const exited = once(child, 'exit');
      await waitFor('the error text', () => stderr.includes('IO 오류: '));
      // The message box is the program's window that is not the 1280 x 800 main window.
      const box = await waitFor('the message box', () =>
        windowsOf(child.pid).find((id) => {
          const g = windowGeometry(id);
          return g.width > 10 && g.width < 1280;
        }),
      );
      mkdirSync(artifactDir, { recursive: true });
      x11('import', '-window', 'root', path.join(artifactDir, 'window-setup-failure.png'));
      assert.equal(child.exitCode, null, 'the program must wait for the message box');
      x11('xdotool', 'windowfocus', '--sync', box);
      x11('xdotool', 'key', 'Return');
      const [code] = await exited;
      assert.equal(code, 101);
      assert.match(stderr, /^IO 오류: .*\(os error \d+\)/m);
    } finally {
      work.remove();
    }
  });
});

describe('start-up without a display', () => {
  test('ends with status 101 and names the host', () => {
    const work = tempDir('tolvo-nodisplay-');
    const env = { ...process.env, CORVATILE_DATA_DIR: path.join(work.dir, 'data') };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const result = spawnSync(program, [], { env, encoding: 'utf8', timeout: 30000 });
    work.remove();
    assert.equal(result.status, 101);
    assert.match(result.stderr, /GTK host: cannot open a display/);
  });
});
