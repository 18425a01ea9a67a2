// The dashboard in the real window under Xvfb (run through xvfb-run), with thousands of items and
// real pointer, wheel and key events from xdotool: the windowed table survives wheel bursts and
// scrollbar drags, the keys scroll it, its scroll-bar thumb shows over the header, the clicks of
// the table work at the end of the list, no cell hides its text, and start-up shows the loading
// state rather than zeros; long names and large totals stay inside their boxes.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { isDeepStrictEqual } from 'node:util';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, describe, test } from 'node:test';

import { fillDataDir, insertItems } from '../../bench/dashboard/data.mjs';
import { HUGE_NAME, MODEL_NUMBER, OVERSIZED_ITEMS, artifactDir, binDir, tempDir } from './harness.mjs';
import { Driver, waitFor } from './webdriver.mjs';

const TITLE = 'Tolvo QRcode v1.0.7';
// WebKitGTK draws its scroll bars over the content; points this close to the frame's edge may be
// on one.
const SCROLL_BAR = 16;
// How long a wait for what a test checks holds out: far beyond what the busiest machine takes to
// draw it, so that it ends only a wait for what never comes.
const PATIENCE_MS = 60000;

function x11(tool, ...args) {
  return execFileSync(tool, args, { encoding: 'utf8' });
}

const visibleWindows = (name) => {
  try {
    return x11('xdotool', 'search', '--onlyvisible', '--name', name).trim().split('\n').filter(Boolean);
  } catch {
    return [];
  }
};

// Items whose texts are as long as the program's own codes and a real register's names get, put
// at the head of the list (newest first); the last name is longer than any column may grow.
const LONG_ITEMS = [
  {
    code: 'kvl-QR-1234567',
    name: '사무용 의자',
    type: '사무용 전자기기',
    size: '1200x600x750',
    department: '경영지원본부 총무팀',
    to: '서울 본사 물류센터 3층 창고',
  },
  {
    code: 'kvl-QR-12345678',
    name: '노트북 거치대',
    type: '전산 소모품',
    size: 'XL (특대형)',
    department: '연구개발본부 설계팀',
  },
  {
    code: 'STK-000123456',
    name: '초대형 회의실용 전동 높이조절 스탠딩 책상 (상판 2000x900, 프레임 블랙, 케이블 트레이 포함) 외 부속품 일체',
    type: '가구',
    department: '총무팀',
  },
].map((item) => ({
  ...item,
  qr: item.code.includes('QR'),
  inbound: 123456789,
  outbound: 1234,
}));
const LONG_NAME = LONG_ITEMS[2].name;

// The window on a data folder of its own with `count` generated items and the long ones.
async function openDashboard(count, extraItems = LONG_ITEMS) {
  const work = tempDir(`tolvo-window-dashboard-${count}-`);
  const env = {
    ...process.env,
    CORVATILE_DATA_DIR: path.join(work.dir, 'data'),
    XDG_DATA_HOME: path.join(work.dir, 'share'),
  };
  fillDataDir(env.CORVATILE_DATA_DIR, count, env);
  insertItems(env.CORVATILE_DATA_DIR, extraItems);
  const total = count + extraItems.length;
  const driver = await Driver.start(env);
  await driver.newSession(path.join(binDir, 'tolvo-qrcode'));
  const sync = (script, ...args) => driver.call('POST', '/execute/sync', { script, args });

  // What the page shows until the rows are there, looked at as often as the driver allows.
  const early = new Set();
  await waitFor(
    'the first rows',
    async () => {
      const seen = await sync(`const bar = document.querySelector('.table-toolbar');
      if (!bar) return null;
      return { bar: bar.textContent, stats: [...document.querySelectorAll('.stat-card strong')].map((s) => s.textContent),
        rows: document.querySelectorAll('.inventory-table tbody tr[title]').length };`).catch(() => null);
      if (!seen) return false;
      if (seen.rows === 0) early.add(JSON.stringify({ bar: seen.bar, stats: seen.stats }));
      return seen.rows > 0;
    },
    120000,
  );
  // Every page error from here on is kept for the tests to read.
  await sync(`window.__pageErrors = [];
    const keep = (text) => window.__pageErrors.push(String(text));
    const log = console.error.bind(console);
    console.error = (...parts) => { keep(parts.join(' ')); log(...parts); };
    window.addEventListener('error', (e) => keep(e.message));
    window.addEventListener('unhandledrejection', (e) => keep(e.reason));
    return true;`);
  const windowId = visibleWindows(`^${TITLE}$`)[0];
  const origin = x11('xdotool', 'getwindowgeometry', '--shell', windowId);
  const offset = {
    x: Number(/X=(-?\d+)/.exec(origin)[1]),
    y: Number(/Y=(-?\d+)/.exec(origin)[1]),
  };

  const view = {
    total,
    offset,
    early,
    sync,
    async close() {
      await driver.call('DELETE', '').catch(() => undefined);
      await driver.stop();
      work.remove();
    },
    pageErrors: () => sync('return window.__pageErrors;'),
    // A picture of the screen once the page has painted its next frame.
    async screenshot(name) {
      await driver.run('(done) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 50)))');
      mkdirSync(artifactDir, { recursive: true });
      const file = path.join(artifactDir, name);
      x11('import', '-window', 'root', file);
      return file;
    },
    // Page coordinates to the X screen's, for xdotool.
    async pointAt(x, y, pauseMs = 50) {
      x11('xdotool', 'mousemove', String(Math.round(offset.x + x)), String(Math.round(offset.y + y)));
      await sleep(pauseMs);
    },
    async clickAt(x, y, { shift = false } = {}) {
      await view.pointAt(x, y);
      if (shift) x11('xdotool', 'keydown', 'shift');
      x11('xdotool', 'click', '1');
      if (shift) x11('xdotool', 'keyup', 'shift');
      // Longer than a double click's interval, so the next click is a click of its own.
      await sleep(600);
    },
    // A click on the element that `find` (a function text) returns for `args`, in the middle of
    // its upper part: the last row of the table lies half under the sideways scroll bar.
    async clickElement(find, args = [], options = {}) {
      // Waited for: on a busy machine the rows of a scroll can still be on their way.
      const rect = await waitFor(
        `something to click for ${find}`,
        () =>
          sync(
            `let el = null; try { el = (${find})(...arguments); } catch { return null; } if (!el) return null;
          const r = el.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height * 0.3 };`,
            ...args,
          ),
        PATIENCE_MS,
      );
      await view.clickAt(rect.x, rect.y, options);
    },
    // The table's frame in view with its first columns, as a user scrolls the section to it (a
    // wheel over the sideways scroll bar scrolls sideways).
    async showTable() {
      await sync(`const wrap = document.querySelector('.inventory-table-wrap');
        wrap.scrollIntoView({ block: 'center' });
        wrap.scrollLeft = 0;
        return true;`);
      await sleep(200);
      return sync(`const r = document.querySelector('.inventory-table-wrap').getBoundingClientRect();
        return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };`);
    },
    wrapState: () =>
      sync(`const w = document.querySelector('.inventory-table-wrap');
      return w ? { top: w.scrollTop, max: w.scrollHeight - w.clientHeight } : null;`),
    // The table's scroll position once it holds still: the web view scrolls by keys and wheels
    // smoothly, over a few frames, and a busy machine may still be at it, or not yet have begun
    // (so a scroll that must move the table first waits for it to leave `from`).
    async stillTop(after, from) {
      if (from !== undefined) {
        await waitFor(
          `the table to scroll after ${after}`,
          async () => (await view.wrapState()).top !== from,
          PATIENCE_MS,
        ).catch(() => undefined);
      }
      let last = null;
      let still = 0;
      await waitFor(
        `the table to stop scrolling after ${after}`,
        async () => {
          await sleep(100);
          const { top } = await view.wrapState();
          still = top === last ? still + 1 : 0;
          last = top;
          return still >= 3;
        },
        PATIENCE_MS,
      );
      return last;
    },
    // A key pressed as a user does, then the table's scroll position once it holds still, or
    // once it `reaches` where the key must take it (a smooth scroll may pause on a busy machine).
    async pressKey(key, reaches) {
      const { top } = await view.wrapState();
      x11('xdotool', 'key', key);
      if (!reaches) return view.stillTop(key, top);
      let last = top;
      await waitFor(
        `the table to get there after ${key}`,
        async () => reaches((last = (await view.wrapState()).top)),
        PATIENCE_MS,
      ).catch(() => undefined);
      return last;
    },
    // Wheel clicks (button 5 down, 4 up) at one point of the window, as fast as a spun wheel;
    // `overTable` when they must scroll the table.
    async wheel(x, y, clicks, button = 5, { overTable = true } = {}) {
      await view.pointAt(x, y);
      const { top } = await view.wrapState();
      x11('xdotool', 'click', '--repeat', String(clicks), '--delay', '10', String(button));
      await view.stillTop('a wheel burst', overTable ? top : undefined);
    },
    // Waits until the rows at the top of the list are drawn: a script's scroll is drawn later, and
    // a click straight after it may land where the rows were.
    async rowsAtTop() {
      await settles(
        () => view.sync(`return !!document.querySelector('.inventory-table tbody')?.firstElementChild?.title;`),
        true,
        'the rows at the top of the list drawn',
      );
    },
    // Waits until the table stands at its end with the last rows of the list drawn.
    async rowsAtEnd() {
      await settles(
        () =>
          view.sync(`const w = document.querySelector('.inventory-table-wrap');
          return w.scrollTop >= w.scrollHeight - w.clientHeight - 1 && !!w.querySelector('tbody').lastElementChild.title;`),
        true,
        'the table at its end with the last rows drawn',
      );
    },
    // Drags the table's scroll bar from the thumb at the top down to `fraction` of the track.
    async dragScrollbar(fraction) {
      const box = await view.showTable();
      const x = box.right - 5;
      await view.pointAt(x, box.top + 6);
      await sleep(250);
      const { top } = await view.wrapState();
      x11('xdotool', 'mousedown', '1');
      const endY = box.top + 6 + (box.bottom - box.top - 12) * fraction;
      for (let y = box.top + 6; y < endY; y += 20) await view.pointAt(x, y, 20);
      await view.pointAt(x, endY);
      x11('xdotool', 'mouseup', '1');
      // From the top it must move; a drag from elsewhere may end where it began.
      await view.stillTop('a drag', top === 0 ? 0 : undefined);
    },
  };
  return view;
}

// Where the page stands: whether #root holds the shell, the codes of the rows found down the
// middle of the table's frame (null for a point with no row: blank spacer space), and the codes
// of the rows in the document.
const DRAWN_STATE = `const root = document.getElementById('root');
  const w = document.querySelector('.inventory-table-wrap');
  if (!w) return { root: root.children.length };
  const r = w.getBoundingClientRect();
  const area = document.querySelector('.section-area').getBoundingClientRect();
  const headHeight = w.querySelector('thead').getBoundingClientRect().height;
  const codes = [];
  // The part of the frame inside the section's own scroll box, below the sticky header and above
  // the sideways scroll bar, which is drawn over the rows.
  const top = Math.max(r.top + headHeight, area.top) + 4;
  for (let y = top; y < Math.min(r.bottom - ${SCROLL_BAR}, area.bottom) - 4; y += 20) {
    const row = document.elementFromPoint(r.left + r.width / 2, y)?.closest('tr');
    codes.push(row && row.title ? row.cells[1].textContent : null);
  }
  const shown = [...w.querySelectorAll('tbody tr[title]')].map((row) => row.cells[1].textContent);
  return { root: root.children.length, codes, shown };`;

const inOrder = ({ codes, shown }) => {
  const inView = [...new Set(codes)];
  const at = shown.indexOf(inView[0]);
  return at >= 0 && inView.every((code, i) => shown[at + i] === code);
};

// The page is drawn and answers: #root holds the shell, the table's frame shows data rows in
// list order and no blank spacer space, no page error was reported and, when a `shot` name is
// given, a screenshot has more than a flat colour. A busy machine may take a while to draw, so
// the state is awaited.
async function assertDrawn(view, shot) {
  let state;
  const drawn = await waitFor(
    'the table drawn',
    async () => {
      state = await view.sync(DRAWN_STATE);
      return state.root > 0 && state.codes?.length > 0 && state.codes.every(Boolean) && inOrder(state);
    },
    PATIENCE_MS,
  ).catch(() => false);
  const file = shot && (await view.screenshot(shot));
  assert.ok(state.root > 0, 'the page root is empty');
  assert.ok(drawn, `blank space or rows out of order in the table's frame: ${JSON.stringify(state)}`);
  if (file) {
    const colours = Number(x11('convert', file, '-format', '%k', 'info:'));
    assert.ok(colours > 50, `the window is a flat picture (${colours} colours)`);
  }
  assert.deepEqual(await view.pageErrors(), []);
}

// Waits for `read` to give `expected`, as a busy machine may take a while to answer a click, and
// asserts it.
async function settles(read, expected, what) {
  let value;
  await waitFor(what, async () => isDeepStrictEqual((value = await read()), expected), PATIENCE_MS).catch(() => false);
  assert.deepEqual(value, expected, what);
}

const selectedCode = (view) => () =>
  view.sync(`return document.querySelector('.inventory-row-selected')?.cells[1].textContent ?? null;`);

// Wheel bursts and scroll-bar drags at `count` items, each followed by the check that the page
// is drawn and a row click still selects.
function scrollingCases(count, getView) {
  test(`wheel bursts over the table at ${count.toLocaleString('en')} items leave the page drawn`, async () => {
    const view = getView();
    // Where a user once blanked the window: the section scrolls first, then what comes under the
    // pointer.
    await view.wheel(640, 720, 60, 5, { overTable: false });
    await assertDrawn(view);
    // Then over the middle of the table, away from its scroll bars.
    const box = await view.showTable();
    const [x, y] = [(box.left + box.right) / 2, (box.top + box.bottom) / 2];
    for (let burst = 0; burst < 3; burst++) {
      await view.wheel(x, y, 60);
      await assertDrawn(view, burst === 2 && `window-dashboard-${count}-wheel.png`);
    }
    const down = await view.wrapState();
    assert.ok(down.top > 4000, `the bursts scrolled the table only to ${down.top}`);
    await view.wheel(x, y, 60, 4);
    await assertDrawn(view, `window-dashboard-${count}-wheel-up.png`);
    assert.ok((await view.wrapState()).top < down.top);
  });

  test(`scroll-bar drags at ${count.toLocaleString('en')} items leave the page drawn, to the very end`, async () => {
    const view = getView();
    // A short drag ends a few thousand pixels down, where the table once looped for good (about
    // 4,100 px at 5,000 items); a long one at the end of the list.
    for (const fraction of [0.02, 1]) {
      await view.sync(`document.querySelector('.inventory-table-wrap').scrollTop = 0; return true;`);
      await view.rowsAtTop();
      await view.dragScrollbar(fraction);
      const state = await view.wrapState();
      assert.ok(state.top >= state.max * fraction * 0.8, `dragged to ${state.top} of ${state.max}`);
      await assertDrawn(view, fraction === 1 && `window-dashboard-${count}-drag.png`);
    }
    const atEnd = await view.wrapState();
    assert.ok(atEnd.top >= atEnd.max - 1);
    // The last row of the list is in view, and a click on it selects it.
    const last = await view.sync(`const rows = document.querySelectorAll('.inventory-table tbody tr[title]');
      return rows[rows.length - 1].cells[1].textContent;`);
    await view.clickElement(
      `(code) => [...document.querySelectorAll('.inventory-table tbody tr[title]')]
      .find((row) => row.cells[1].textContent === code).cells[2]`,
      [last],
    );
    await settles(selectedCode(view), last, 'the clicked row selected');
    await settles(() => view.sync(`return document.querySelector('.detail-code')?.textContent;`), last, 'its detail panel');
  });
}

describe('the dashboard in the window with 5,000 items', () => {
  let view;
  before(async () => {
    view = await openDashboard(5000);
  });
  after(() => view?.close());

  test('start-up shows the loading state until the list arrives, never zero counts', () => {
    // What was seen before the first rows (nothing, on a machine quick enough to beat the driver).
    for (const seen of view.early) {
      assert.deepEqual(JSON.parse(seen), {
        bar: '불러오는 중...신규 등록',
        stats: ['-', '-', '-', '-'],
      });
    }
  });

  test('no cell cuts its text without showing it whole as a tooltip; the check boxes show whole', async () => {
    await view.showTable();
    await view.sync(`document.querySelector('.inventory-table-wrap').scrollTop = 0; return true;`);
    await view.rowsAtTop();
    const cells =
      await view.sync(`return [...document.querySelectorAll('.inventory-table th, .inventory-table tbody tr[title] td')]
      .map((cell) => {
        const box = cell.querySelector('input[type="checkbox"]');
        const c = cell.getBoundingClientRect();
        const b = box && box.getBoundingClientRect();
        return { text: cell.textContent, row: cell.parentElement.rowIndex, clipped: cell.scrollWidth > cell.clientWidth,
          title: cell.title, boxInside: b ? b.left >= c.left && b.right <= c.right && b.top >= c.top && b.bottom <= c.bottom : null };
      });`);
    assert.ok(cells.length > 11 * 20, `only ${cells.length} cells`);
    const hidden = cells.filter((c) => c.clipped && c.title !== c.text);
    assert.deepEqual(hidden, [], 'cells cut without their text as a tooltip');
    assert.deepEqual(
      cells.filter((c) => c.boxInside === false),
      [],
      'check boxes cut by their cell',
    );
    // Only the name longer than any column may grow is cut; the program's codes, the long type,
    // size, department and destination stand whole.
    assert.deepEqual(
      cells.filter((c) => c.clipped).map((c) => c.text),
      [LONG_NAME],
    );
    for (const { code, type, size, department, to } of LONG_ITEMS.slice(0, 2)) {
      for (const text of [code, type, size, department, to].filter(Boolean)) {
        assert.ok(
          cells.some((c) => c.text === text && !c.clipped),
          `${text} is not shown whole`,
        );
      }
    }
    await view.screenshot('window-dashboard-columns.png');
    await view.sync(
      `const wrap = document.querySelector('.inventory-table-wrap'); wrap.scrollLeft = wrap.scrollWidth; return true;`,
    );
    await view.screenshot('window-dashboard-columns-right.png');
  });

  scrollingCases(5000, () => view);

  test('at the end of the list: click, check, shift-click a range, delete it; check all and clear', async () => {
    await view.dragScrollbar(1);
    await view.rowsAtEnd();
    const rowCell = (column) => `(code) => [...document.querySelectorAll('.inventory-table tbody tr[title]')]
      .find((row) => row.cells[1].textContent === code).cells[${column}]`;
    const codes = await view.sync(`return [...document.querySelectorAll('.inventory-table tbody tr[title]')].slice(-5)
      .map((row) => row.cells[1].textContent);`);
    const toolbar = () => view.sync(`return document.querySelector('.table-toolbar').textContent;`);
    const checked = () =>
      view.sync(`return [...document.querySelectorAll('.inventory-row-checked')].map((r) => r.cells[1].textContent);`);

    await view.clickElement(rowCell(2), [codes[4]]);
    await settles(selectedCode(view), codes[4], 'the clicked row selected');
    await view.clickElement(rowCell(0), [codes[4]]);
    await view.clickElement(rowCell(0), [codes[3]]);
    await settles(checked, codes.slice(3), 'two rows checked');
    // Two rows checked: both toolbar buttons stand on one line each.
    const lines = await view.sync(`return [...document.querySelectorAll('.table-toolbar .btn')].map((button) => {
      const range = document.createRange();
      range.selectNodeContents(button);
      return [button.textContent, new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size];
    });`);
    assert.deepEqual(lines, [
      ['선택 2건 삭제', 1],
      ['신규 등록', 1],
    ]);
    await view.screenshot('window-dashboard-toolbar.png');

    // The anchor is the last check-box click; a Shift-click on a row adds the range up to it.
    await view.clickElement(rowCell(1), [codes[0]], { shift: true });
    await settles(checked, codes, 'the range checked');
    assert.match(await toolbar(), /5건 선택됨/);

    await view.clickElement(
      `() => [...document.querySelectorAll('.table-toolbar .btn')].find((b) => b.textContent === '선택 5건 삭제')`,
    );
    const main = visibleWindows(`^${TITLE}$`)[0];
    const box = await waitFor('the confirm box', () => visibleWindows(`^${TITLE}$`).find((id) => id !== main), PATIENCE_MS);
    x11('xdotool', 'windowfocus', '--sync', box);
    x11('xdotool', 'key', 'Return');
    // The notice stays for five seconds; it is looked for while the count is awaited.
    let notice = '';
    await waitFor(
      'the deletion and its notice',
      async () => {
        notice ||= await view.sync(`return document.querySelector('.toast-container').textContent;`);
        return notice !== '' && (await toolbar()).includes(`총 ${(view.total - 5).toLocaleString('ko-KR')}건`);
      },
      PATIENCE_MS,
    ).catch(() => false);
    assert.equal(notice, '완료5건 삭제 완료');
    await settles(checked, [], 'nothing checked');
    const left = await view.sync(
      `return [...document.querySelectorAll('.inventory-table tbody tr[title]')].map((r) => r.cells[1].textContent);`,
    );
    assert.deepEqual(
      left.filter((code) => codes.includes(code)),
      [],
    );

    // The header box checks every shown row, and a second click clears them.
    await view.showTable();
    const allBox = () => view.sync(`return document.querySelector('input[title="전체 선택"]').checked;`);
    await view.clickElement(`() => document.querySelector('input[title="전체 선택"]')`);
    await settles(allBox, true, 'the header box checked');
    assert.match(await toolbar(), new RegExp(`${view.total - 5}건 선택됨`));
    await view.clickElement(`() => document.querySelector('input[title="전체 선택"]')`);
    await settles(allBox, false, 'the header box cleared');
    assert.doesNotMatch(await toolbar(), /선택됨/);
    await assertDrawn(view, 'window-dashboard-flow.png');
  });
});

describe('the dashboard in the window with 10,000 items', () => {
  let view;
  before(async () => {
    view = await openDashboard(10000);
  });
  after(() => view?.close());

  scrollingCases(10000, () => view);

  // The row clicked soon leaves the rows drawn; the keys must go on scrolling the table, also
  // after a click on a check box, which takes the focus itself.
  test('PageDown, End, Home, PageUp and the arrows scroll the table after a click on a row or a check box', async () => {
    const cell = (row, column) =>
      `() => document.querySelectorAll('.inventory-table tbody tr[title]')[${row}].cells[${column}]`;
    // The 16 px box itself, not the cell around it.
    const box = (row) => `() => document.querySelectorAll('.inventory-table tbody tr[title]')[${row}].cells[0].firstChild`;
    const checked = () =>
      view.sync(`return [...document.querySelectorAll('.inventory-table tbody tr[title]')]
        .flatMap((row, i) => (row.classList.contains('inventory-row-checked') ? [i] : []));`);
    const toTop = async () => {
      await view.sync(`document.querySelector('.inventory-table-wrap').scrollTop = 0; return true;`);
      await view.showTable();
      await view.rowsAtTop();
    };
    const pagesDown = async (what, times) => {
      const tops = [0];
      for (let i = 0; i < times; i++) tops.push(await view.pressKey('Next'));
      assert.ok(
        tops.every((top, i) => i === 0 || top > tops[i - 1]),
        `PageDown x${times} after a click on ${what}: ${tops.join(', ')}`,
      );
    };
    for (const [target, what] of [
      [cell(1, 2), 'a row'],
      [box(1), 'a check box'],
    ]) {
      await toTop();
      await view.clickElement(target);
      await pagesDown(what, 6);
      const { max } = await view.wrapState();
      assert.ok((await view.pressKey('End', (top) => top >= max - 1)) >= max - 1, `End after a click on ${what}`);
      await assertDrawn(view, what === 'a check box' && 'window-dashboard-10000-end-key.png');
      assert.equal(await view.pressKey('Home', (top) => top === 0), 0, `Home after End, after a click on ${what}`);
      const down = await view.pressKey('Down');
      assert.ok(down > 0, `the down arrow after Home: ${down}`);
      const paged = await view.pressKey('Next');
      assert.ok((await view.pressKey('Prior')) < paged, `PageUp after a click on ${what}`);
      assert.equal(await view.pressKey('Home', (top) => top === 0), 0);
    }
    // The box clicked above is ticked and is the anchor: a Shift-click on a box further down
    // checks the rows between, and the keys still scroll the table.
    await settles(checked, [1], 'the clicked box ticked');
    await toTop();
    await view.clickElement(box(3), [], { shift: true });
    await settles(checked, [1, 2, 3], 'the Shift-click range');
    await pagesDown('a Shift-click on a check box', 2);
    // A box reached by Tab keeps the keyboard: Space ticks it and Space again clears it.
    await toTop();
    await view.sync(`document.querySelector('.inventory-table-wrap').focus(); return true;`);
    x11('xdotool', 'key', 'Tab', 'Tab');
    const onBox = () => view.sync(`return document.activeElement === (${box(0)})();`);
    await settles(onBox, true, "the first row's box focused by Tab");
    x11('xdotool', 'key', 'space');
    await settles(checked, [0, 1, 2, 3], 'Space on the focused box');
    x11('xdotool', 'key', 'space');
    await settles(checked, [1, 2, 3], 'Space again on the focused box');
    assert.equal(await onBox(), true, 'the box keeps the focus');
    // The list is left as it was.
    for (const row of [1, 2, 3]) await view.clickElement(box(row));
    await settles(checked, [], 'no row checked');
  });

  // WebKit draws its scroll bars over the content, and the sticky header cells once covered the
  // thumb where it stands at the top of the list.
  test('the scroll-bar thumb shows over the header at the top of the list, and a drag from there scrolls', async () => {
    const box = await view.showTable();
    await view.sync(`document.querySelector('.inventory-table-wrap').scrollTop = 0; return true;`);
    const head = await view.sync(`return document.querySelector('.inventory-table thead').getBoundingClientRect().height;`);
    // The strip of the header where the thumb stands, in screen pixels.
    const strip = `12x${Math.round(head) - 6}+${Math.round(view.offset.x + box.right) - 13}+${Math.round(view.offset.y + box.top) + 3}`;
    const crop = (file) => {
      const out = file.replace(/\.png$/, '-strip.png');
      x11('convert', file, '-crop', strip, '+repage', out);
      return out;
    };
    // The header without any bar, whatever the bars' fading is at: they are drawn over the
    // content and take no room, so turning the table's scrolling off for a moment changes
    // nothing else.
    await view.pointAt((box.left + box.right) / 2, (box.top + box.bottom) / 2);
    await view.sync(`document.querySelector('.inventory-table-wrap').style.overflowY = 'hidden'; return true;`);
    const bare = crop(await view.screenshot('window-dashboard-thumb-away.png'));
    // Scrolling back on, laid out before the pointer comes (reading the height lays it out).
    await view.sync(`const wrap = document.querySelector('.inventory-table-wrap');
      wrap.style.overflowY = '';
      return wrap.scrollHeight > 0;`);
    // The bars show when the pointer comes onto them, and the thumb then stands over the header.
    // The pointer comes again from the header beside them until it shows, so that a move the web
    // view took before it was ready is followed by others.
    let differing = 0;
    await waitFor(
      'the thumb over the header',
      async () => {
        await view.pointAt(box.right - 30, box.top + head / 2);
        await view.pointAt(box.right - 5, box.top + head / 2);
        const near = crop(await view.screenshot('window-dashboard-thumb.png'));
        // The count of pixels that differ is printed on standard error, whatever the exit status.
        const compared = spawnSync('compare', ['-metric', 'AE', '-fuzz', '10%', bare, near, 'null:'], {
          encoding: 'utf8',
        });
        differing = parseFloat(compared.stderr);
        return differing > 20;
      },
      PATIENCE_MS,
    ).catch(() => false);
    assert.ok(differing > 20, `the thumb is not drawn over the header (${differing} pixels differ)`);
    // A press on it and a short drag down scroll the table.
    await view.pointAt(box.right - 5, box.top + head / 2);
    x11('xdotool', 'mousedown', '1');
    for (let dy = 10; dy <= 100; dy += 10) await view.pointAt(box.right - 5, box.top + head / 2 + dy, 20);
    x11('xdotool', 'mouseup', '1');
    assert.ok((await view.stillTop('the drag from the thumb', 0)) > 0, 'the drag from the thumb did not scroll');
    await assertDrawn(view);
  });
});

// Texts and totals that do not fit unless the page makes them: nothing runs past its box.
describe('long texts and large totals in the window', () => {
  let view;
  before(async () => {
    view = await openDashboard(0, OVERSIZED_ITEMS);
  });
  after(() => view?.close());

  // Points on a row are taken in its upper part: the last row lies half under the sideways
  // scroll bar, which takes the pointer's events there.
  const nameCell = (name) => `() => [...document.querySelectorAll('.inventory-table tbody tr[title]')]
    .find((row) => row.cells[2].textContent === ${JSON.stringify(name)}).cells[2]`;
  // The boxes of the elements `selector` finds, each with the box it must stay inside (the
  // closest ancestor `within` finds), the lines of its text and whether it scrolls its text.
  const boxes = (selector, within) =>
    view.sync(
      `const lines = (element) => {
        const range = document.createRange();
        range.selectNodeContents(element);
        return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
      };
      return [...document.querySelectorAll(arguments[0])].map((el) => {
        const r = el.getBoundingClientRect();
        const o = el.closest(arguments[1]).getBoundingClientRect();
        return { text: el.textContent.slice(0, 40), width: r.width, lines: lines(el), scrolls: el.scrollWidth > el.clientWidth,
          inside: r.left >= o.left - 0.5 && r.right <= o.right + 0.5 && r.bottom <= o.bottom + 0.5 };
      });`,
      selector,
      within,
    );

  test('a long model number wraps in the detail panel, whose labels keep their column', async () => {
    await view.showTable();
    await view.clickElement(nameCell(MODEL_NUMBER));
    await settles(() => view.sync(`return document.querySelector('.detail-code')?.textContent;`), 'STK-900002', 'its panel');
    const labels = await boxes('.info-table th', '.detail-panel');
    assert.deepEqual(
      labels.filter((l) => Math.round(l.width) !== 92 || l.lines !== 1),
      [],
      'labels squeezed out of their 92 px column',
    );
    const outside = [
      ...(await boxes('.info-table td', '.detail-panel')),
      ...(await boxes('.detail-header > * *', '.detail-panel')),
    ].filter((b) => !b.inside || b.scrolls);
    assert.deepEqual(outside, [], 'texts past the panel');
    await view.sync(`document.querySelector('.detail-panel').scrollIntoView({ block: 'start' }); return true;`);
    await view.screenshot('window-long-name-detail.png');
  });

  test('the statistics cards hold 12,345,678 and the largest 64-bit total', async () => {
    await view.sync(`document.querySelector('.stats-row').scrollIntoView({ block: 'center' }); return true;`);
    const values = await boxes('.stat-card strong', '.stat-card');
    assert.equal(values[1].text, '12,345,678');
    // The card's padding is the room inside; a value stands in it whole.
    const room = await view.sync(`return [...document.querySelectorAll('.stat-card')].map((card) => {
      const c = card.getBoundingClientRect();
      const s = card.querySelector('strong').getBoundingClientRect();
      const pad = parseFloat(getComputedStyle(card).paddingRight);
      return s.left >= c.left + pad - 0.5 && s.right <= c.right - pad + 0.5;
    });`);
    assert.deepEqual(
      values.map((v, i) => ({ ...v, inRoom: room[i] })).filter((v) => !v.inside || v.scrolls || !v.inRoom),
      [],
      'values past their cards',
    );
    await view.screenshot('window-large-totals.png');
  });

  test('the print sheet of a 100,000-character name stays inside its dialog, with the QR code in view', async () => {
    await view.showTable();
    const cell = await view.sync(`const r = (${nameCell(HUGE_NAME)})().getBoundingClientRect();
      return { x: r.left + 40, y: r.top + r.height * 0.3 };`);
    await view.pointAt(cell.x, cell.y);
    x11('xdotool', 'click', '--repeat', '2', '--delay', '80', '1');
    await waitFor(
      'the QR code on the sheet, decoded',
      () =>
        view.sync(`const qr = document.querySelector('.print-qr');
        return !!qr && qr.complete && qr.naturalWidth > 0;`),
      PATIENCE_MS,
    );
    const sheet = await view.sync(`const modal = document.querySelector('.print-modal');
      const m = modal.getBoundingClientRect();
      const q = document.querySelector('.print-qr-wrap').getBoundingClientRect();
      return { wide: modal.scrollWidth > modal.clientWidth,
        content: document.querySelector('.print-content').getBoundingClientRect().width <= m.width + 0.5,
        qrInView: q.left >= m.left && q.right <= m.right && q.top >= m.top && q.bottom <= m.bottom };`);
    assert.deepEqual(sheet, { wide: false, content: true, qrInView: true });
    await view.screenshot('window-long-name-print.png');
    await view.clickElement(
      `() => [...document.querySelectorAll('.print-modal-actions .btn')].find((b) => b.textContent === '닫기')`,
    );
    await settles(() => view.sync(`return !!document.querySelector('.print-modal');`), false, 'the dialog closed');
  });

  test('the tooltip of a 100,000-character name is cut and fits the screen', async () => {
    await view.showTable();
    const rect = await view.sync(`const r = (${nameCell(HUGE_NAME)})().getBoundingClientRect();
      return { x: r.left + 40, y: r.top + r.height * 0.3 };`);
    await view.pointAt(rect.x, rect.y);
    await view.pointAt(rect.x + 3, rect.y + 1);
    // GTK's own tooltip window, named after the program like its tiny leader window.
    const tooltip = await waitFor(
      'the tooltip',
      () =>
        visibleWindows('^Tolvo_QRcode$')
          .map((id) => x11('xdotool', 'getwindowgeometry', '--shell', id))
          .map((g) => ({ width: Number(/WIDTH=(\d+)/.exec(g)[1]), height: Number(/HEIGHT=(\d+)/.exec(g)[1]) }))
          .find((g) => g.width > 10),
      PATIENCE_MS,
    );
    await view.screenshot('window-long-name-tooltip.png');
    const screen = /dimensions:\s+(\d+)x(\d+)/.exec(x11('xdpyinfo'));
    assert.ok(
      tooltip.width <= Number(screen[1]) && tooltip.height <= Number(screen[2]),
      `a tooltip of ${tooltip.width} x ${tooltip.height} px`,
    );
    await view.pointAt(5, 5);
    const title = await view.sync(`return (${nameCell(HUGE_NAME)})().title;`);
    assert.ok(title.length < 400 && title.endsWith('…'), `a tooltip of ${title.length} characters`);
  });
});
