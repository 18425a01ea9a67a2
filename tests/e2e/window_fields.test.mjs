// Fields and drop-downs in the real window under Xvfb (run through xvfb-run), with a real pointer
// and keyboard from xdotool, since WebKitGTK treats them differently from what a script's events
// do: a click into a field that selects its text on focus leaves the text selected, so typing
// replaces the number (and what the number drives follows), while a click on its step arrow
// steps it once; a letter or a stray sign typed into a number field is ignored; drop-downs stand
// as high as the text fields beside them; labels that a keyboard-wedge reader scans during slow
// lookups are never glued together.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdirSync } from 'node:fs';
import { createServer } from 'node:net';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, describe, test } from 'node:test';

import { artifactDir, binDir, newRequestWith, tempDir } from './harness.mjs';
import { NUMBER_FIELDS, STOCK_39, typingCases } from './number_fields.mjs';
import { fillText as fillPageText, openSection as openPageSection, openWindow } from './window_page.mjs';
import { waitFor } from './webdriver.mjs';

const x11 = (tool, ...args) => execFileSync(tool, args, { encoding: 'utf8' });

// A network label printer on the loopback: every connection is one job, kept as its text.
async function labelPrinter() {
  const jobs = [];
  const server = createServer((socket) => {
    const chunks = [];
    socket.on('data', (chunk) => chunks.push(chunk));
    socket.on('end', () => {
      jobs.push(Buffer.concat(chunks).toString('utf8'));
      socket.end();
    });
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  return { port: server.address().port, jobs, close: () => server.close() };
}

const STOCK = newRequestWith({
  item_name: '겨울 점퍼',
  item_type: '의류',
  item_size: 'L',
  inbound_quantity: 37,
  outbound_quantity: 10,
  outbound_to: '물류팀',
});
const QR = {
  ...STOCK,
  item_name: '업무용 노트북',
  item_type: '전산',
  inbound_quantity: 1,
  outbound_quantity: 0,
  outbound_to: '',
  generate_qr: true,
};

// A field of the page, found by the caption of its FieldLabel or by a CSS selector.
const byLabel = (label) => ({ label });
const byCss = (css) => ({ css });
const finder = (spec) =>
  spec.css
    ? `document.querySelector(${JSON.stringify(spec.css)})`
    : `[...document.querySelectorAll('.field')].find((f) =>
       f.querySelector('.field-label')?.textContent === ${JSON.stringify(spec.label)})?.querySelector('input, select')`;

describe('fields in the real window', () => {
  const work = tempDir('tolvo-window-fields-');
  const env = {
    ...process.env,
    CORVATILE_DATA_DIR: path.join(work.dir, 'data'),
    XDG_DATA_HOME: path.join(work.dir, 'share'),
  };
  const invoke = (command, args) =>
    JSON.parse(execFileSync(path.join(binDir, 'tolvo-invoke'), [command, JSON.stringify(args)], { env, encoding: 'utf8' }));
  let driver;
  let windowId;
  let printer;

  const sync = (script, ...args) => driver.call('POST', '/execute/sync', { script, args });
  const valueOf = (spec) => sync(`return ${finder(spec)}?.value ?? null;`);
  const textOf = (css) => sync(`return document.querySelector(${JSON.stringify(css)})?.textContent ?? null;`);

  // Waits for the page to show `expected`, then compares, so a failure names what it showed.
  async function expectShown(read, expected, what) {
    await waitFor(what, async () => (await read()) === expected, 3000).catch(() => {});
    assert.equal(await read(), expected, what);
  }

  // A real click at an element's place on the screen (it is scrolled into view first), near
  // its left side, clear of a number field's step buttons. The place is taken once it holds
  // still: the print dialog, for one, moves while its pictures and history arrive.
  async function clickAt(findExpression, clicks = 1) {
    const place = () =>
      sync(`const el = ${findExpression};
      if (!el) return null;
      el.scrollIntoView({ block: 'center', inline: 'nearest' });
      const r = el.getBoundingClientRect();
      return [Math.round(r.left + Math.min(r.width / 2, 20)), Math.round(r.top + r.height / 2)];`);
    let point = await place();
    await waitFor(
      `${findExpression} to hold still`,
      async () => {
        await sleep(100);
        const again = await place();
        const still = point !== null && again !== null && again[0] === point[0] && again[1] === point[1];
        point = again;
        return still;
      },
      5000,
    ).catch(() => {});
    assert.ok(point, `nothing on the page for ${findExpression}`);
    x11('xdotool', 'mousemove', '--window', windowId, String(point[0]), String(point[1]));
    x11('xdotool', 'click', '--repeat', String(clicks), '--delay', '80', '1');
    await sleep(150);
  }
  // A click into a field, and the focus there before the next step: on a busy machine the
  // page can take a moment to answer the click, and keys sent before it would go elsewhere.
  async function clickField(spec) {
    await clickAt(finder(spec));
    await waitFor(`${JSON.stringify(spec)} to take the focus`, () =>
      sync(`return document.activeElement === ${finder(spec)};`),
    ).catch(() => {});
    await sleep(100);
  }
  const clickButton = (text, within = 'document') =>
    clickAt(`[...${within}.querySelectorAll('button')]
    .find((b) => b.textContent.trim() === ${JSON.stringify(text)})`);

  async function typeKeys(text) {
    x11('xdotool', 'type', '--delay', '40', '--', text);
    await sleep(150);
  }

  // Clicks into a field and types, as a user does; the field must then show `shown`.
  async function clickAndType(spec, keys, shown, what = `${JSON.stringify(spec)} after ${keys}`) {
    await clickField(spec);
    await typeKeys(keys);
    await expectShown(() => valueOf(spec), shown, what);
  }

  // A paste from the clipboard, which xclip holds until it is ended.
  async function paste(text) {
    const clipboard = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-i'], { stdio: ['pipe', 'ignore', 'ignore'] });
    clipboard.stdin.end(text);
    try {
      // Until xclip holds the clipboard, reading it fails.
      const holds = () => {
        try {
          const held = execFileSync('xclip', ['-o', '-selection', 'clipboard'], { stdio: ['ignore', 'pipe', 'ignore'] });
          return held.toString('utf8') === text;
        } catch {
          return false;
        }
      };
      await waitFor('the clipboard', holds);
      x11('xdotool', 'key', 'ctrl+v');
      await sleep(300);
    } finally {
      clipboard.kill();
    }
  }

  const noticeShown = (text) =>
    waitFor(`the notice ${text}`, () =>
      sync(`return [...document.querySelectorAll('.toast')].some((t) => t.textContent.includes(arguments[0]));`, text),
    );

  // Texts that the tests do not type in themselves (names, departments).
  const fillText = (spec, text) => fillPageText(sync, finder(spec), text);
  const openSection = (title) => openPageSection(sync, title);

  // The name cell of an item's row (the row's first cell is its check box).
  const rowOf = (name) => `[...document.querySelectorAll('.inventory-table tbody td')]
    .find((td) => td.textContent === ${JSON.stringify(name)})`;

  async function openEditForm(name) {
    await openSection('대시보드');
    await waitFor('the item rows', () => sync(`return !!(${rowOf(name)});`));
    await clickAt(rowOf(name));
    await waitFor('the detail panel', () =>
      sync(`return document.querySelector('.detail-name')?.textContent === arguments[0];`, name),
    );
    await clickButton('수정', `document.querySelector('.detail-panel')`);
    await waitFor('the edit form', () => sync(`return !!document.querySelector('.edit-form');`));
  }

  async function openLabelTab(name) {
    await openSection('대시보드');
    await waitFor('the item rows', () => sync(`return !!(${rowOf(name)});`));
    await clickAt(rowOf(name), 2);
    await waitFor('the print dialog', () => sync(`return !!document.querySelector('.print-modal');`));
    // The dialog can still be settling when the tab is clicked on a busy machine, and such a
    // click misses; a user clicks again.
    const labelTab = () => sync(`return !!document.querySelector('.label-panel');`);
    for (let attempt = 0; attempt < 3 && !(await labelTab()); attempt++) {
      await clickButton('🏷 라벨 출력기');
      await waitFor('the label tab', labelTab, 15000).catch(() => {});
    }
    assert.ok(await labelTab(), 'timed out waiting for the label tab');
  }

  const closePrintDialog = async () => {
    await clickButton('닫기', `document.querySelector('.print-modal')`);
    await waitFor('the dialog to close', () => sync(`return !document.querySelector('.print-modal');`));
  };

  function screenshot(name) {
    mkdirSync(artifactDir, { recursive: true });
    x11('import', '-window', windowId, path.join(artifactDir, name));
  }

  before(async () => {
    invoke('create_inventory', { req: STOCK_39 });
    invoke('create_inventory', { req: STOCK });
    invoke('create_inventory', { req: QR });
    printer = await labelPrinter();
    invoke('update_settings', {
      patch: {
        printer_name: '',
        printer_host: '127.0.0.1',
        printer_port: 9100,
        label_copies: 4,
      },
    });
    ({ driver, windowId } = await openWindow(env));
  });
  after(async () => {
    // Ending the session closes the window; a window left open would outlive the suite.
    await driver?.call('DELETE', '').catch(() => {});
    await driver?.stop();
    printer?.close();
    work.remove();
  });

  test('a click into a field that selects on focus keeps it selected: typing replaces the number', async () => {
    // Entry screen: the quantity drives the batch button; the outbound quantity the stored item.
    await openSection('재고 입력');
    await clickField(byLabel('입고 수량'));
    await typeKeys('20');
    await expectShown(() => valueOf(byLabel('생성 수량')), '20', 'the quantity');
    await expectShown(() => textOf('.panel-actions .btn-primary'), 'QR 20개 생성', 'the batch button');
    // A second click in the focused field places the caret as usual (after the text here).
    await clickAndType(byLabel('생성 수량'), '0', '200', 'typing after a click in the focused field');
    await clickField(byLabel('품목명 *'));
    await clickAndType(byLabel('생성 수량'), '20', '20', 'typed over 200 once the focus came back');
    await clickAt(`[...document.querySelectorAll('.check-label')].find((l) => l.textContent.includes('QR 코드 생성'))`);
    await waitFor('the outbound fields', () => sync(`return !!(${finder(byLabel('출고 수량'))});`));
    await clickAndType(byLabel('출고 수량'), '20', '20', 'the outbound quantity');
    await clickField(byLabel('입고 수량'));
    await clickAndType(byLabel('출고 수량'), '5', '5', 'the outbound quantity typed over 20');
    await fillText(byLabel('품목명 *'), '점검용 상자');
    await fillText(byLabel('품목 분류 *'), '소모품');
    await fillText(byLabel('부서 *'), '총무팀');
    await fillText(byLabel('출고 부서'), '물류팀');
    await clickButton('저장');
    await noticeShown('재고가 등록되었습니다.');
    const stored = invoke('get_inventory_list', { filter: {} }).find((i) => i.item_name === '점검용 상자');
    assert.deepEqual([stored?.inbound_quantity, stored?.outbound_quantity], [20, 5]);

    // Detail panel: the outbound quantity to add (shown over 0), then the total (shown over 10).
    await openEditForm(STOCK.item_name);
    await clickAndType(byLabel('이번 출고 수량'), '5', '5', 'the outbound quantity to add');
    await clickField(byLabel('메모'));
    await clickAndType(byLabel('이번 출고 수량'), '7', '7', 'the outbound quantity to add, typed over 5');
    await expectShown(() => textOf('.qty-preview'), '저장 후 → 출고 17개 / 잔여 20개', 'the preview');
    await clickButton('총량 직접 수정');
    await expectShown(() => valueOf(byLabel('총 출고 수량')), '10', 'the total before typing');
    await clickAndType(byLabel('총 출고 수량'), '5', '5', 'the total outbound quantity');
    await clickButton('저장', `document.querySelector('.edit-form')`);
    await noticeShown('재고 정보가 저장되었습니다.');
    const saved = invoke('get_inventory_list', { filter: {} }).find((i) => i.item_name === STOCK.item_name);
    assert.equal(saved.outbound_quantity, 5);

    // Print dialog: copies and port, as the printer receives them.
    await openLabelTab(QR.item_name);
    await clickAndType(byCss('.label-copies-input'), '2', '2', 'the copies');
    await clickAndType(byCss('.label-port-input'), String(printer.port), String(printer.port), 'the port');
    await clickButton('라벨 출력기 출력');
    await expectShown(() => textOf('.label-result'), `✅ 127.0.0.1:${printer.port} 으로 ZPL 전송 완료 (2부)`, 'the result');
    assert.equal(printer.jobs.length, 1);
    assert.deepEqual(printer.jobs[0].match(/\^PQ\d+/g), ['^PQ2']);
    await closePrintDialog();
  });

  test("a click on a number field's step arrow steps it once, and the field is then selected", async () => {
    await openSection('재고 입력');
    const field = byCss('.entry-grid input[type=number]');
    // The up arrow sits at the field's right end, in its upper half.
    const arrow = await sync(`const r = ${finder(field)}.getBoundingClientRect();
      return [Math.round(r.right - 12), Math.round(r.top + r.height * 0.3)];`);
    x11('xdotool', 'mousemove', '--window', windowId, String(arrow[0]), String(arrow[1]));
    x11('xdotool', 'click', '1');
    await sleep(1500);
    assert.equal(await valueOf(field), '2');
    await typeKeys('30');
    await expectShown(() => valueOf(field), '30', 'typed after the step');
  });

  test('a letter, an "e" or a stray minus typed into a number field is ignored; the number stays', async () => {
    // Each field is clicked (which selects its text where the field selects on focus) and then
    // typed into; only the digits may land.
    const cases = [
      // The quantity's caption changes with batch mode; the field stays the grid's first number.
      {
        open: () => openSection('재고 입력'),
        field: byCss('.entry-grid input[type=number]'),
        keys: '7xe-',
        shown: '7',
      },
      {
        open: () => openEditForm(STOCK.item_name),
        field: byLabel('이번 출고 수량'),
        keys: '3x-',
        shown: '3',
      },
      {
        open: () => openLabelTab(QR.item_name),
        field: byCss('.label-copies-input'),
        keys: '3e',
        shown: '3',
      },
      {
        open: null,
        field: byCss('.label-port-input'),
        keys: '9101x',
        shown: '9101',
      },
      // The click selects 50 here too: 50 is typed over it, and the minus after it is stray.
      {
        open: () => closePrintDialog().then(() => openSection('라벨 출력')),
        field: byLabel('폭(mm)'),
        keys: 'x50-e',
        shown: '50',
      },
    ];
    for (const { open, field, keys, shown } of cases) {
      if (open) await open();
      await clickAndType(field, keys, shown);
    }
    // The working copy kept the width: the save stores 50.
    await clickButton('설정 저장');
    await noticeShown('설정이 저장되었습니다.');
    assert.equal(invoke('get_settings', {}).label_width_mm, 50);
  });

  test('every number field keeps what is typed while it has the focus, then shows what its owner holds', async () => {
    const open = {
      detail: () => openEditForm(STOCK_39.item_name),
      entry: () => openSection('재고 입력'),
      copies: () => openLabelTab(QR.item_name),
      port: null,
      labelCopies: () => closePrintDialog().then(() => openSection('라벨 출력')),
    };
    // Into the field by mouse (a real click), or by keyboard (Shift+Tab from the control after it).
    const enter = {
      mouse: (spec) => clickField(spec),
      async keyboard(spec) {
        await sync(`const el = ${finder(spec)};
          const focusable = [...document.querySelectorAll('input, select, button')].filter(
            (e) => !e.disabled && e.tabIndex >= 0 && e.getClientRects().length > 0);
          focusable[focusable.indexOf(el) + 1].focus(); return true;`);
        x11('xdotool', 'key', 'shift+Tab');
        await waitFor(`${JSON.stringify(spec)} to take the focus`, () =>
          sync(`return document.activeElement === ${finder(spec)};`),
        ).catch(() => {});
      },
    };
    async function runStep(spec, step) {
      if (typeof step === 'string') {
        await typeKeys(step);
      } else if (step.backspaceToEmpty) {
        const length = (await valueOf(spec)).length;
        x11('xdotool', 'key', '--delay', '40', 'End', ...Array(length).fill('BackSpace'));
        await sleep(150);
      } else if (step.paste !== undefined) {
        await paste(step.paste);
      } else {
        await expectShown(() => valueOf(spec), step.shows, `the field after ${JSON.stringify(spec)}`);
      }
    }

    for (const field of NUMBER_FIELDS) {
      if (open[field.key]) await open[field.key]();
      const spec = field.css ? byCss(field.css) : byLabel(field.label);
      for (const way of ['mouse', 'keyboard']) {
        for (const { what, steps, focused, typed } of typingCases(field)) {
          const context = `${field.key} by ${way}: ${what}`;
          await enter[way](spec);
          assert.equal(await sync(`return document.activeElement === ${finder(spec)};`), true, context);
          for (const step of steps) await runStep(spec, step);
          await expectShown(() => valueOf(spec), focused, `${context}, while focused`);
          x11('xdotool', 'key', 'Tab');
          await expectShown(() => valueOf(spec), String(field.held(typed)), `${context}, once the focus left`);
        }
      }
      // What the minus-sign row leaves where the field's owner uses it.
      if (field.key === 'copies') {
        await clickAndType(byCss('.label-port-input'), String(printer.port), String(printer.port), 'the port');
      }
      await clickField(spec);
      await typeKeys(field.minus);
      await expectShown(() => valueOf(spec), field.minus, `${field.key}: the minus row, typed`);
      await sleep(200);
      screenshot(`window-fields-number-${field.key}.png`);
      if (field.key === 'detail') {
        await clickButton('저장', `document.querySelector('.edit-form')`);
        await noticeShown('재고 정보가 저장되었습니다.');
        const saved = invoke('get_inventory_list', { filter: {} }).find((i) => i.item_name === STOCK_39.item_name);
        assert.equal(saved.outbound_quantity, 0, 'nothing booked out');
      } else if (field.key === 'entry') {
        x11('xdotool', 'key', 'Tab');
        await expectShown(() => textOf('.panel-actions .btn-primary'), '저장', 'one item, not a batch');
      } else if (field.key === 'copies') {
        const jobs = printer.jobs.length;
        await clickButton('라벨 출력기 출력');
        await waitFor('the label job', () => printer.jobs.length > jobs);
        assert.deepEqual(printer.jobs.at(-1).match(/\^PQ\d+/g), ['^PQ1']);
      } else if (field.key === 'port') {
        await clickButton('라벨 출력기 출력');
        await waitFor('the refusal', async () => (await textOf('.label-result'))?.includes('`-3`'));
      } else {
        await clickButton('설정 저장');
        await noticeShown('`-2`');
      }
    }
  });

  // The number fields the typing cases leave out, each given a number copied with its digit
  // groups or its unit.
  test('a pasted number with digit groups or a unit lands as its number in the other number fields', async () => {
    const cases = [
      {
        async open() {
          await openSection('재고 입력');
          await clickAt(
            `[...document.querySelectorAll('.check-label')].find((l) => l.textContent.includes('QR 코드 생성'))`,
          );
          await waitFor('the outbound fields', () => sync(`return !!(${finder(byLabel('출고 수량'))});`));
        },
        field: byLabel('입고 수량'),
        paste: '1 000',
        focused: '1000',
        // At most a batch's 500.
        held: '500',
      },
      { field: byLabel('출고 수량'), paste: '30개', focused: '30', held: '30' },
      {
        async open() {
          await openEditForm(STOCK.item_name);
          await clickButton('총량 직접 수정');
        },
        field: byLabel('총 출고 수량'),
        paste: '30개',
        focused: '30',
        held: '30',
      },
      { open: () => openSection('라벨 출력'), field: byLabel('포트'), paste: '9 100', focused: '9100', held: '9100' },
      { field: byLabel('폭(mm)'), paste: '1,234.5', focused: '1234.5', held: '1234.5' },
      { field: byLabel('높이(mm)'), paste: '1\u202f000 mm', focused: '1000', held: '1000' },
    ];
    for (const { open, field, paste: text, focused, held } of cases) {
      const what = `${JSON.stringify(field)}: a paste of ${JSON.stringify(text)}`;
      if (open) await open();
      await clickField(field);
      await paste(text);
      await expectShown(() => valueOf(field), focused, `${what}, while focused`);
      // Away by a click beside the fields: Tab would take the focus into the next case's field.
      await clickAt(`document.querySelector('.page-banner h2')`);
      await expectShown(() => valueOf(field), held, `${what}, once the focus left`);
    }
    screenshot('window-fields-pasted.png');
  });

  test('drop-downs stand as high as the text fields beside them', async () => {
    const heights = (css) =>
      sync(
        `return [...document.querySelectorAll(arguments[0])]
      .map((el) => Math.round(el.getBoundingClientRect().height));`,
        css,
      );
    await openSection('대시보드');
    await sleep(300);
    screenshot('window-fields-dashboard.png');
    assert.deepEqual(await heights('.filter-grid .field-input'), [36, 36, 36, 36], 'search field and its three drop-downs');
    await openSection('라벨 출력');
    await sleep(300);
    screenshot('window-fields-label-settings.png');
    assert.deepEqual(
      await heights('.settings-grid .field-input'),
      [36, 36, 36, 36, 36, 36],
      'printer drop-down and the fields',
    );
    await openLabelTab(QR.item_name);
    await sleep(300);
    screenshot('window-fields-print-dialog.png');
    assert.deepEqual(
      await heights('.label-config .field-input'),
      [36, 36, 36, 36],
      'printer drop-down, host, port and copies',
    );
    await closePrintDialog();
  });

  // A keyboard-wedge reader types each label's text and Enter, 0.3 s after the label before,
  // while every token lookup is slow and its answer reaches a page too busy to draw at once, as
  // on a loaded machine: the answer waits for the next label's first key, then the page works for
  // 400 ms while that label's other keys queue up. That label may be lost, but no lookup may hold
  // the text of two labels, the field is empty once the lookups are over, and the next label is
  // found.
  test('wedge scans during slow lookups: no lookup holds two labels, and the label after them is found', async () => {
    const labels = Array.from({ length: 9 }, (_, i) =>
      invoke('create_inventory', { req: { ...QR, item_name: `스캔 점검 ${i + 1}` } }),
    );
    const field = byCss('.scan-row input');
    await openSection('QR 조회');
    await clickField(field);
    await sync(`const handler = window.webkit.messageHandlers.tolvoInvoke;
      const post = handler.postMessage.bind(handler);
      const busyFor = (ms) => { const end = performance.now() + ms; while (performance.now() < end); };
      window.__lookups = [];
      window.__heldLookups = 0;
      window.__keys = 0;
      window.addEventListener('keydown', () => window.__keys++, true);
      handler.postMessage = (text) => {
        const { cmd, args } = JSON.parse(text);
        if (cmd !== 'get_inventory_by_token') return post(text);
        window.__lookups.push(args.qrToken);
        window.__heldLookups++;
        return post(text).then((answer) => new Promise((resolve) => {
          let timer;
          const arrive = () => {
            clearTimeout(timer);
            window.removeEventListener('keydown', arrive, true);
            setTimeout(() => { busyFor(400); window.__heldLookups--; resolve(answer); }, 0);
          };
          window.addEventListener('keydown', arrive, true);
          timer = setTimeout(arrive, 1000);
        }));
      };
      return true;`);
    // A real scan: the label's text (a QR label holds the token) and Enter, as fast as a reader.
    let keysSent = 0;
    const scan = (item) => {
      x11('xdotool', 'type', '--delay', '12', '--', item.qr_token);
      x11('xdotool', 'key', 'Return');
      keysSent += item.qr_token.length + 1;
    };
    // Over once every key sent has reached the page (a busy one takes them late), no lookup runs
    // and none has started for a while.
    async function lookupsOver() {
      let seen = -1;
      await waitFor(
        'the lookups to end',
        async () => {
          const count = await sync(
            `return window.__keys === arguments[0] && window.__heldLookups === 0 &&
            document.querySelector('.scan-row button').textContent === '조회' ? window.__lookups.length : -1;`,
            keysSent,
          );
          const over = count >= 0 && count === seen;
          seen = count;
          if (!over) await sleep(400);
          return over;
        },
        30000,
      );
    }
    try {
      for (let round = 1; round <= 3; round++) {
        const [first, during, next] = labels.slice(round * 3 - 3, round * 3);
        scan(first);
        await sleep(300);
        scan(during);
        await lookupsOver();
        assert.equal(await valueOf(field), '', `round ${round}: the field once the lookups are over`);
        scan(next);
        await waitFor(`round ${round}: the label after them found`, () =>
          sync(`return document.querySelector('.detail-name')?.textContent === arguments[0];`, next.item_name),
        );
        await lookupsOver();
      }
      screenshot('window-fields-scans.png');
      const lookups = await sync('return window.__lookups;');
      const glued = lookups.filter((code) => !labels.some((item) => item.qr_token.endsWith(code)));
      assert.deepEqual(glued, [], 'lookups that hold the text of two labels');
    } finally {
      await sync('delete window.webkit.messageHandlers.tolvoInvoke.postMessage; return true;');
    }
  });
});
