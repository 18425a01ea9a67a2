// The page in Chromium through the test bridge: the shell loads, invoke round trips through the
// program's dispatcher, failures reject with bare strings, the dialogs answer from canned answers.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { fillDataDir, insertItems } from '../../bench/dashboard/data.mjs';
import {
  OVERSIZED_ITEMS,
  PLATFORM_INFO,
  SCRIPT_PATH,
  artifactDir,
  keepPrintPicture,
  labelPictureCodeShare,
  labelPrintSeen,
  labelPrintWanted,
  newRequestWith,
  openBrowser,
  pdfPages,
  sourceDir,
  startBridge,
  tempDir,
  withFileSizeLimit,
} from './harness.mjs';
import { NUMBER_FIELDS, STOCK_39, typingCases } from './number_fields.mjs';

describe('the page through the test bridge', () => {
  let bridge;
  let browser;
  let page;

  before(async () => {
    bridge = await startBridge();
    browser = await openBrowser(bridge);
    page = await browser.context.newPage();
    await page.goto(bridge.origin + '/');
  });
  after(async () => {
    await browser?.close();
    await bridge?.stop();
  });

  // Registers `quantity` items like the entry screen's batch, with the given fields.
  const register = (fields, quantity) =>
    page.evaluate(
      ([req, quantity]) => window.invoke('create_inventory_batch', { req, quantity }),
      [newRequestWith(fields), quantity],
    );

  test('the shell loads with its header and sidebar', async () => {
    assert.equal(await page.title(), 'Corvatile');
    await page.locator('header.hero-card').waitFor();
    assert.equal(await page.locator('aside.sidebar .nav-button').count(), 7);
    assert.equal(await page.locator('.nav-button-active').count(), 1);
    mkdirSync(artifactDir, { recursive: true });
    await page.screenshot({ path: path.join(artifactDir, 'page-shell.png') });
  });

  test('invoke resolves to the command reply', async () => {
    const info = await page.evaluate(() => window.invoke('get_platform_info', {}));
    assert.deepEqual(info, PLATFORM_INFO);
    // No argument object at all is the same as an empty one.
    assert.deepEqual(await page.evaluate(() => window.invoke('get_platform_info')), PLATFORM_INFO);
  });

  test('a failed call rejects with the bare error text, not an Error', async () => {
    const outcome = await page.evaluate(() =>
      window.invoke('Get_settings').then(
        () => ({ resolved: true }),
        (e) => ({ type: typeof e, isError: e instanceof Error, value: e }),
      ),
    );
    assert.deepEqual(outcome, { type: 'string', isError: false, value: 'Command Get_settings not found' });
    const refused = await page.evaluate(() => window.invoke('window:set_title', { title: 'x' }).catch((e) => e));
    assert.equal(refused, 'Command window:set_title not allowed on window "main"');
  });

  test('the file dialogs answer from the canned answers and get the page options', async () => {
    const canned = await bridge.request('/__test/dialogs', {
      method: 'POST',
      body: JSON.stringify({ open: ['/tmp/재고.xlsx'], save: [null] }),
    });
    assert.equal(canned.status, 200);
    const results = await page.evaluate(async () => {
      const options = { multiple: false, filters: [{ name: 'Excel', extensions: ['xlsx', 'xls'] }] };
      return [
        await window.invoke('dialog:open', { options }),
        await window.invoke('dialog:open', { options }), // nothing left: a cancel
        await window.invoke('dialog:save', { options: { defaultPath: 'Corvatile_등록서식.xlsx' } }),
      ];
    });
    assert.deepEqual(results, ['/tmp/재고.xlsx', null, null]);
    const calls = await (await bridge.request('/__test/dialogs')).json();
    assert.deepEqual(
      calls.map((c) => c.cmd),
      ['dialog:open', 'dialog:open', 'dialog:save'],
    );
    assert.deepEqual(calls[0].options.filters, [{ name: 'Excel', extensions: ['xlsx', 'xls'] }]);
    assert.equal(calls[2].options.defaultPath, 'Corvatile_등록서식.xlsx');
  });

  // A write past a file-size limit (`ulimit -f`, or FAT32's largest file on a USB stick) raised
  // SIGXFSZ, which ended the program mid-save. The save fails now with a notice that names the
  // file, the earlier file stays, and the program goes on. Files of 4,000 bytes at most, less
  // than the template.
  test('a save past a file-size limit fails with a notice naming the file, and the program goes on', async () => {
    const usb = tempDir('tolvo-e2e-usb-');
    const target = path.join(usb.dir, '서식.xlsx');
    writeFileSync(target, 'the earlier template');
    await bridge.request('/__test/dialogs', { method: 'POST', body: JSON.stringify({ save: [target] }) });
    await page.locator('.nav-button', { hasText: '엑셀' }).click();
    await withFileSizeLimit(bridge.pid, 4000, async () => {
      await page.getByRole('button', { name: '📋 불러오기 서식 내보내기' }).click();
      const notice = `서식 저장 실패: 디스크 공간이 부족하여 파일을 저장하지 못했습니다: ${target}`;
      await page.locator('.toast-error', { hasText: notice }).waitFor();
    });
    assert.equal(readFileSync(target, 'utf8'), 'the earlier template');
    assert.deepEqual(readdirSync(usb.dir), ['서식.xlsx']);
    assert.deepEqual(await page.evaluate(() => window.invoke('get_platform_info')), PLATFORM_INFO);
    await page.locator('.nav-button', { hasText: '대시보드' }).click();
    usb.remove();
  });

  test('the page files are served by the same path rules as in the window', async () => {
    const script = await bridge.request(SCRIPT_PATH);
    assert.equal(script.status, 200);
    assert.equal(script.headers.get('content-type'), 'text/javascript');
    const built = readFileSync(path.join(sourceDir, 'build', SCRIPT_PATH));
    assert.ok(Buffer.from(await script.arrayBuffer()).equals(built), 'the script differs from the built file');
    for (const p of ['/', '/index.html?x#y']) {
      const doc = await bridge.request(p);
      assert.equal(doc.status, 200, p);
      assert.equal(doc.headers.get('content-type'), 'text/html');
      assert.equal(doc.headers.get('content-security-policy'), null);
      assert.ok((await doc.text()).includes('<title>Corvatile</title>'), p);
    }
    assert.equal((await bridge.request('/INDEX.HTML')).status, 404);
  });

  test('the bridge refuses requests without the token and calls from other origins', async () => {
    assert.equal((await fetch(bridge.origin + '/')).status, 403);
    const foreign = await bridge.request('/__invoke', {
      method: 'POST',
      headers: { Origin: 'http://evil.example' },
      body: JSON.stringify({ cmd: 'get_platform_info', args: {} }),
    });
    assert.deepEqual(await foreign.json(), {
      ok: false,
      error: 'Command get_platform_info not allowed from origin http://evil.example',
    });
  });

  test('the sidebar keeps its 280 px on every section, the dashboard with its wide table included', async () => {
    await register({ item_name: '사무용 의자', item_type: '가구', department_name: '총무팀', generate_qr: true }, 3);
    await page.getByRole('button', { name: '목록 새로고침' }).first().click();
    await page.locator('.inventory-table tbody tr').first().waitFor();
    const widths = {};
    for (const button of await page.locator('.nav-button').all()) {
      const title = await button.locator('span').textContent();
      await button.click();
      await page.locator(`.nav-button-active:has-text("${title}")`).waitFor();
      widths[title] = await page.locator('aside.sidebar').evaluate((e) => e.getBoundingClientRect().width);
    }
    assert.deepEqual(Object.values(widths), Array(7).fill(280), JSON.stringify(widths));
    await page.locator('.nav-button').first().click();
  });

  test('the item table draws only rows near its box, yet scrolling reaches every row in order', async () => {
    await register(
      { item_name: '모니터', item_type: '전자기기', item_size: '27', department_name: '자재팀', inbound_quantity: 5 },
      200,
    );
    const list = await page.evaluate(() => window.invoke('get_inventory_list', { filter: {} }));
    await page.locator('.sidebar-footer button').click();
    await page.locator('.table-toolbar strong', { hasText: String(list.length) }).waitFor();
    const wrap = page.locator('.inventory-table-wrap');
    // Walks the box from top to bottom, taking the rows in view at each step.
    const seen = await wrap.evaluate(async (box) => {
      const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      const out = { codes: [], titles: new Set(), most: 0, headerTops: new Set(), widths: new Set() };
      for (let top = 0; ; top += 150) {
        box.scrollTop = top;
        await frame();
        const b = box.getBoundingClientRect();
        const rows = [...box.querySelectorAll('tbody tr[title]')];
        out.most = Math.max(out.most, rows.length);
        for (const row of rows) {
          const r = row.getBoundingClientRect();
          const code = row.cells[1].textContent;
          if (r.bottom > b.top && r.top < b.bottom && !out.codes.includes(code)) out.codes.push(code);
          out.titles.add(row.title);
        }
        const head = box.querySelector('thead th');
        out.headerTops.add(Math.round(head.getBoundingClientRect().top - b.top));
        out.widths.add(
          [...box.querySelectorAll('thead th')].map((th) => Math.round(th.getBoundingClientRect().width)).join(','),
        );
        if (box.scrollTop + box.clientHeight >= box.scrollHeight) break;
      }
      return { ...out, titles: [...out.titles], headerTops: [...out.headerTops], widths: [...out.widths] };
    });
    assert.deepEqual(
      seen.codes,
      list.map((i) => i.asset_code),
    );
    assert.deepEqual(seen.titles, ['Shift+클릭: 구간 선택 | 더블클릭: 상세 인쇄']);
    assert.ok(seen.most < 80, `${seen.most} rows in the document at once`);
    assert.deepEqual(seen.headerTops, [1], 'the header row stays at the top of the box');
    assert.equal(seen.widths.length, 1, 'the columns keep their widths while scrolling');
    // A Shift range from the second row to the last one, clicked after scrolling down.
    await wrap.evaluate((box) => {
      box.scrollTop = 0;
    });
    await page.locator('.inventory-table tbody tr[title]').nth(1).locator('td').first().click();
    await wrap.evaluate((box) => {
      box.scrollTop = box.scrollHeight;
    });
    const last = page.locator('.inventory-table tbody tr[title]', { hasText: list.at(-1).asset_code });
    await last
      .locator('td')
      .nth(2)
      .click({ modifiers: ['Shift'] });
    await page.locator('.table-toolbar em', { hasText: `${list.length - 1}건 선택됨` }).waitFor();
    assert.match(await last.getAttribute('class'), /inventory-row-checked/);
    await page.locator('input[title="전체 선택"]').click();
    await page.locator('.table-toolbar em', { hasText: `${list.length}건 선택됨` }).waitFor();
    await page.locator('input[title="전체 선택"]').click();
    assert.equal(await page.locator('.inventory-row-checked').count(), 0);
  });

  // The row clicked soon leaves the rows drawn, and a check box clicked takes the focus itself;
  // the keys go on scrolling the table either way.
  test('PageDown, End, Home, PageUp and the arrows scroll the item table after a click on a row or a check box', async () => {
    const wrap = page.locator('.inventory-table-wrap');
    // The table's scroll position once it holds still after a key (scrolling may be smooth).
    const press = async (key) => {
      await page.keyboard.press(key);
      return wrap.evaluate(async (box) => {
        const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
        let last = -1;
        for (let still = 0; still < 3;) {
          await frame();
          still = box.scrollTop === last ? still + 1 : 0;
          last = box.scrollTop;
        }
        return last;
      });
    };
    for (const [column, what] of [
      [2, 'a row'],
      [0, 'a check box'],
    ]) {
      await wrap.evaluate((box) => {
        box.scrollTop = 0;
      });
      await page.locator('.inventory-table tbody tr[title]').nth(1).locator('td').nth(column).click();
      const tops = [0];
      for (let i = 0; i < 6; i++) tops.push(await press('PageDown'));
      assert.ok(
        tops.every((top, i) => i === 0 || top > tops[i - 1]),
        `PageDown x6 after a click on ${what}: ${tops}`,
      );
      const max = await wrap.evaluate((box) => box.scrollHeight - box.clientHeight);
      assert.ok((await press('End')) >= max - 1, `End after a click on ${what}`);
      assert.equal(await press('Home'), 0, `Home after a click on ${what}`);
      assert.ok((await press('ArrowDown')) > 0, `the down arrow after a click on ${what}`);
      const paged = await press('PageDown');
      assert.ok((await press('PageUp')) < paged, `PageUp after a click on ${what}`);
    }
    // The check box clicked above is ticked; the list is left as it was.
    await press('Home');
    await page.locator('.inventory-table tbody tr[title]').nth(1).locator('td').first().click();
    assert.equal(await page.locator('.inventory-row-checked').count(), 0);
  });

  test('a notice whose message wraps keeps its bold title on one line', async () => {
    await page.getByRole('button', { name: /QR 조회/ }).click();
    const code = Array(5).fill('NO-SUCH-CODE').join(' ');
    await page.getByPlaceholder('여기에 커서를 두고 QR 리더기로 스캔하세요').fill(code);
    await page.keyboard.press('Enter');
    const toast = page.locator('.toast-error', { hasText: code });
    await toast.waitFor();
    // Lines of an element's text: the distinct tops of its line boxes.
    const lines = (element) => {
      const range = document.createRange();
      range.selectNodeContents(element);
      return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
    };
    assert.equal(await toast.locator('strong').evaluate(lines), 1);
    assert.ok((await toast.locator('span').evaluate(lines)) >= 2, 'the message should need two lines');
    mkdirSync(artifactDir, { recursive: true });
    await page.screenshot({ path: path.join(artifactDir, 'page-notice.png') });
    await page.locator('.nav-button').first().click();
  });

  test('every number field keeps what is typed while it has the focus, then shows what its owner holds', async () => {
    await page.evaluate((req) => window.invoke('create_inventory', { req }), STOCK_39);
    const qrName = '숫자 입력 QR';
    await page.evaluate((req) => window.invoke('create_inventory', { req }), {
      ...STOCK_39,
      item_name: qrName,
      inbound_quantity: 1,
      generate_qr: true,
    });
    await page.evaluate(() =>
      window.invoke('update_settings', { patch: { printer_name: '', printer_host: '127.0.0.1', label_copies: 1 } }),
    );
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: bridge.origin });
    // The commands the page sends, as the bridge receives them.
    const sent = [];
    const record = (request) => {
      if (request.url().endsWith('/__invoke')) sent.push(JSON.parse(request.postData()));
    };
    page.on('request', record);
    // Runs `action` and answers the arguments of the last `cmd` sent once the page has its reply.
    const argsSent = async (cmd, action) => {
      await Promise.all([page.waitForResponse((r) => r.url().endsWith('/__invoke')), action()]);
      return sent.findLast((call) => call.cmd === cmd)?.args;
    };

    const nav = (title) => page.locator('.nav-button', { hasText: title }).click();
    const row = (name) => page.locator('.inventory-table tbody td', { hasText: name }).first();
    const openDashboard = async () => {
      await nav('대시보드');
      await page.locator('.sidebar-footer button').click();
      await page.locator('.inventory-table tbody td', { hasText: qrName }).first().waitFor();
    };
    const open = {
      async detail() {
        await openDashboard();
        await row(STOCK_39.item_name).click();
        await page.locator('.detail-panel').getByRole('button', { name: '수정' }).click();
      },
      entry: () => nav('재고 입력'),
      async copies() {
        await openDashboard();
        await row(qrName).dblclick();
        await page.getByRole('button', { name: '🏷 라벨 출력기' }).click();
      },
      port: async () => {},
      async labelCopies() {
        await page.getByRole('button', { name: '닫기' }).click();
        await nav('라벨 출력');
      },
    };
    const fieldOf = (field) =>
      field.css
        ? page.locator(field.css)
        : page
            .locator('.field', { has: page.locator('.field-label', { hasText: new RegExp(`^${field.label}$`) }) })
            .locator('input');
    // Into the field by mouse (a click), or by keyboard (Shift+Tab from the control after it).
    const enter = {
      mouse: (input) => input.click(),
      async keyboard(input) {
        await input.evaluate((el) => {
          const focusable = [...document.querySelectorAll('input, select, button')].filter(
            (e) => !e.disabled && e.tabIndex >= 0 && e.getClientRects().length > 0,
          );
          focusable[focusable.indexOf(el) + 1].focus();
        });
        await page.keyboard.press('Shift+Tab');
      },
    };
    async function runStep(input, step) {
      if (typeof step === 'string') {
        await page.keyboard.type(step, { delay: 20 });
      } else if (step.backspaceToEmpty) {
        await page.keyboard.press('End');
        for (const _ of await input.inputValue()) await page.keyboard.press('Backspace');
      } else if (step.paste !== undefined) {
        await page.evaluate((text) => navigator.clipboard.writeText(text), step.paste);
        await page.keyboard.press('Control+V');
      } else {
        assert.equal(await input.inputValue(), step.shows);
      }
    }

    for (const field of NUMBER_FIELDS) {
      await open[field.key]();
      const input = fieldOf(field);
      for (const way of ['mouse', 'keyboard']) {
        for (const { what, steps, focused, typed } of typingCases(field)) {
          const context = `${field.key} by ${way}: ${what}`;
          await enter[way](input);
          assert.equal(await input.evaluate((el) => document.activeElement === el), true, context);
          for (const step of steps) await runStep(input, step);
          assert.equal(await input.inputValue(), focused, `${context}, while focused`);
          await page.keyboard.press('Tab');
          assert.equal(await input.inputValue(), String(field.held(typed)), `${context}, once the focus left`);
        }
      }
      // What the minus-sign row sends, where the field's owner sends it.
      await input.click();
      await page.keyboard.type(field.minus, { delay: 20 });
      const held = field.held(Number(field.minus));
      if (field.key === 'detail') {
        const save = () => page.locator('.edit-form').getByRole('button', { name: '저장' }).click();
        assert.equal((await argsSent('update_inventory_status', save)).req.outbound_quantity, held);
      } else if (field.key === 'entry') {
        await page.keyboard.press('Tab');
        assert.equal(await page.locator('.panel-actions .btn-primary').textContent(), '저장');
      } else if (field.key === 'copies' || field.key === 'port') {
        const print = () => page.getByRole('button', { name: '라벨 출력기 출력' }).click();
        const { config } = await argsSent('print_qr_label', print);
        assert.equal(field.key === 'copies' ? config.copies : config.printer_port, held);
      } else {
        const save = () => page.getByRole('button', { name: '설정 저장' }).click();
        assert.equal((await argsSent('update_settings', save)).patch.label_copies, held);
      }
    }
    page.off('request', record);
    await nav('대시보드');
  });

  test('before a print the window host is told the label page rule, and afterprint comes once', async () => {
    // The window's print handler, stood in for: the bridge wraps window.print only where it exists.
    const printBrowser = await openBrowser(bridge, {
      firstScript: () => {
        window.__paper = [];
        window.webkit = {
          messageHandlers: {
            tolvoPrint: { postMessage: (rule) => (window.__paper.push(rule), Promise.resolve(null)) },
          },
        };
      },
    });
    const printing = await printBrowser.context.newPage();
    await printing.goto(bridge.origin + '/');
    const seen = await printing.evaluate(async () => {
      let afterprint = 0;
      window.addEventListener('afterprint', () => {
        afterprint += 1;
      });
      // A print is over once its afterprint has come (or, were it never to come, much later).
      const printed = (n) =>
        new Promise((resolve) => {
          const seen = () => {
            if (afterprint < n) return;
            window.removeEventListener('afterprint', seen);
            resolve();
          };
          window.addEventListener('afterprint', seen);
          setTimeout(resolve, 30000);
        });
      window.print();
      await printed(1);
      const style = document.createElement('style');
      style.id = 'label-page-override';
      style.textContent = '@media print { @page { size: 50mm 30mm !important; margin: 0 !important; } }';
      document.head.appendChild(style);
      window.print();
      await printed(2);
      return { paper: window.__paper, afterprint, invoke: typeof window.invoke };
    });
    await printBrowser.close();
    assert.deepEqual(seen, {
      paper: [null, '@media print { @page { size: 50mm 30mm !important; margin: 0 !important; } }'],
      afterprint: 2,
      invoke: 'function',
    });
  });

  // Each label size of the print dialog, printed to PDF as the page sets it up (its page rule
  // gives the paper): the label box alone on one page of its size, its QR code at 90 % of the
  // box's height, on narrow pages as on wide ones. Then the detail sheet prints on A4 again.
  test('a label printed through the browser fills one page of its own size at every label size', async () => {
    const work = tempDir('tolvo-e2e-label-print-');
    try {
      const item = await page.evaluate((req) => window.invoke('create_inventory', { req }), {
        ...STOCK_39,
        item_name: '라벨 인쇄 점검',
        inbound_quantity: 1,
        generate_qr: true,
      });
      await page.locator('.nav-button', { hasText: '대시보드' }).click();
      await page.locator('.sidebar-footer button').click();
      await page.locator('.inventory-table tbody td', { hasText: item.item_name }).first().dblclick();
      await page.getByRole('button', { name: '🏷 라벨 출력기' }).click();
      // The browser's own dialog stands aside: the print is taken with page.pdf while the label
      // node is in place, and afterprint is sent by hand.
      await page.evaluate(() => {
        window.__labelPrints = 0;
        window.__print = window.print;
        window.print = () => {
          window.__labelPrints += 1;
        };
      });
      const sizes = (await page.locator('.label-preset-btn').allTextContents()).map((text) =>
        /^(\d+) × (\d+) mm/.exec(text).slice(1).map(Number),
      );
      assert.equal(sizes.length, 11);
      const seen = [];
      for (const [index, [width, height]] of sizes.entries()) {
        await page.locator('.label-preset-btn').nth(index).click();
        await page.getByRole('button', { name: 'PDF/일반 인쇄' }).click();
        await page.waitForFunction((n) => window.__labelPrints === n, index + 1);
        // The print is taken once the label's picture is decoded, or it could print blank.
        await page.locator('.single-label-print-qr').evaluate((picture) => picture.decode());
        const codeShare = await page.evaluate(labelPictureCodeShare);
        const name = `label-${width}x${height}`;
        const pdf = path.join(work.dir, `${name}.pdf`);
        await page.pdf({ path: pdf, preferCSSPageSize: true, printBackground: true });
        await page.evaluate(() => window.dispatchEvent(new Event('afterprint')));
        seen.push(labelPrintSeen(pdf, work.dir, { width, height, codeShare, token: item.qr_token }));
        keepPrintPicture(pdf, `page-${name}`);
      }
      assert.deepEqual(seen, sizes.map(labelPrintWanted));
      assert.equal(await page.locator('.single-label-print-root').count(), 0);

      await page.getByRole('button', { name: '📄 상세 인쇄' }).click();
      await page.locator('.print-qr').waitFor();
      const sheet = path.join(work.dir, 'sheet.pdf');
      await page.pdf({ path: sheet, preferCSSPageSize: true, printBackground: true });
      const a4 = pdfPages(sheet);
      assert.deepEqual([a4.pages, Math.round(a4.widthMm), Math.round(a4.heightMm)], [1, 210, 297]);
      keepPrintPicture(sheet, 'page-sheet-a4');
      await page.evaluate(() => {
        window.print = window.__print;
      });
      await page.getByRole('button', { name: '닫기' }).click();
    } finally {
      work.remove();
    }
  });
});

// Texts and totals that do not fit unless the page makes them, at window widths from the
// four-column layout down to one column: nothing runs past its box.
describe('long texts and large totals in the page', () => {
  const data = tempDir('tolvo-e2e-oversized-');
  let bridge;
  let browser;
  let page;

  before(async () => {
    const dir = path.join(data.dir, 'data');
    fillDataDir(dir, 0);
    insertItems(dir, OVERSIZED_ITEMS);
    bridge = await startBridge({ dataDir: dir });
    browser = await openBrowser(bridge);
    page = await browser.context.newPage();
    await page.goto(bridge.origin + '/');
    await page.locator('.table-toolbar strong', { hasText: '2' }).waitFor();
  });
  after(async () => {
    await browser?.close();
    await bridge?.stop();
    data.remove();
  });

  // Elements of `selector` not whole inside the content box of their closest `within`.
  const outside = (selector, within) =>
    page.evaluate(
      ([selector, within]) =>
        [...document.querySelectorAll(selector)]
          .filter((el) => {
            const r = el.getBoundingClientRect();
            const box = el.closest(within);
            const o = box.getBoundingClientRect();
            const style = getComputedStyle(box);
            const [left, right] = [parseFloat(style.paddingLeft), parseFloat(style.paddingRight)];
            return (
              el.scrollWidth > el.clientWidth ||
              r.left < o.left + left - 0.5 ||
              r.right > o.right - right + 0.5 ||
              r.bottom > o.bottom + 0.5
            );
          })
          .map((el) => el.textContent.slice(0, 40)),
      [selector, within],
    );

  test('the statistics cards hold 12,345,678 and the largest 64-bit total at every width', async () => {
    assert.equal(await page.locator('.stat-card strong').nth(1).textContent(), '12,345,678');
    for (const width of [1600, 1280, 1201, 1000, 641, 400]) {
      await page.setViewportSize({ width, height: 800 });
      assert.deepEqual(await outside('.stat-card strong', '.stat-card'), [], `at ${width} px`);
    }
    await page.setViewportSize({ width: 1280, height: 800 });
  });

  test('a long model number wraps in the detail panel, whose labels keep their column', async () => {
    await page.locator('.inventory-table tbody tr[title]', { hasText: 'STK-900002' }).locator('td').nth(2).click();
    await page.locator('.detail-code', { hasText: 'STK-900002' }).waitFor();
    const widths = await page.locator('.info-table th').evaluateAll((cells) => cells.map((c) => c.offsetWidth));
    assert.deepEqual(new Set(widths), new Set([92]));
    assert.deepEqual(await outside('.info-table td, .detail-header > * *', '.detail-panel'), []);
  });

  test('the print sheet of a 100,000-character name is no wider than its dialog', async () => {
    await page.locator('.inventory-table tbody tr[title]', { hasText: 'QR-900001' }).locator('td').nth(2).dblclick();
    await page.locator('.print-qr').waitFor();
    const sheet = await page.locator('.print-modal').evaluate((modal) => {
      const m = modal.getBoundingClientRect();
      const q = modal.querySelector('.print-qr-wrap').getBoundingClientRect();
      return {
        wide: modal.scrollWidth > modal.clientWidth,
        qrInView: q.left >= m.left && q.right <= m.right && q.top >= m.top && q.bottom <= m.bottom,
      };
    });
    assert.deepEqual(sheet, { wide: false, qrInView: true });
    mkdirSync(artifactDir, { recursive: true });
    await page.screenshot({ path: path.join(artifactDir, 'page-long-name-print.png') });
    await page.getByRole('button', { name: '닫기' }).click();
  });
});
