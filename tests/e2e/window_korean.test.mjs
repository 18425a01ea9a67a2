// Korean typed through a real input method (ibus with ibus-hangul) in the real window under Xvfb
// (run through xvfb-run and dbus-run-session), and a click on an action's button right after the
// last syllable, while it is still being composed. Every action that reads typed text must store
// the whole text the operator saw. The input method commits the syllable only when the click's
// press ends it, and asynchronously: on a busy machine the commit comes after the press, or after
// the click. So each action is tried two ways: the click right after the last key, as an operator
// makes it, and the same click with the input method held from the click until the page has
// taken it, so that the commit surely comes last. Return, which the input method handles in turn
// with the keys before it, ends one more way.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, describe, test } from 'node:test';

import { artifactDir, binDir, newRequestWith, tempDir } from './harness.mjs';
import { KOREAN_WORDS, startHangulInputMethod } from './input_method.mjs';
import { fillText as fillPageText, openSection as openPageSection, openWindow } from './window_page.mjs';
import { waitFor } from './webdriver.mjs';

const TITLE = 'Tolvo QRcode v1.0.7';
// Tries of each way for each action; more for a longer look (TOLVO_KOREAN_TRIES=20).
const TRIES = Number(process.env.TOLVO_KOREAN_TRIES ?? 2);
// Tries of each way that may be made again because the input method was still behind the keys
// when the press came (see typeAndEnd).
const LAGGING_TRIES = 5;
const WAYS = ['held', 'right after'];
const WORDS = Object.keys(KOREAN_WORDS);

const x11 = (tool, ...args) => execFileSync(tool, args, { encoding: 'utf8' });

const STOCK = newRequestWith({ item_name: '한글 점검 재고', item_type: '비품', inbound_quantity: 5 });
const QR = {
  ...STOCK,
  item_name: '한글 점검 라벨',
  inbound_quantity: 1,
  generate_qr: true,
};
const disposalName = (i) => `한글 폐기 점검 ${i}`;
const EDIT_FORM = `document.querySelector('.edit-form')`;

// A control found by the caption of its FieldLabel, by a CSS selector, or a button by its text.
const byLabel = (label, within = 'document') => `[...${within}.querySelectorAll('.field')].find((f) =>
  f.querySelector('.field-label')?.textContent === ${JSON.stringify(label)})?.querySelector('input, select')`;
const byCss = (css) => `document.querySelector(${JSON.stringify(css)})`;
const button = (text, within = 'document') => `[...${within}.querySelectorAll('button')]
  .find((b) => b.textContent.trim() === ${JSON.stringify(text)})`;
// The name cell of an item's row in the dashboard's table.
const rowOf = (name) => `[...document.querySelectorAll('.inventory-table tbody td')]
  .find((td) => td.textContent === ${JSON.stringify(name)})`;

describe('Korean typed through an input method, then a click right after its last syllable', () => {
  const work = tempDir('tolvo-window-korean-');
  const baseEnv = {
    ...process.env,
    CORVATILE_DATA_DIR: path.join(work.dir, 'data'),
    XDG_DATA_HOME: path.join(work.dir, 'share'),
  };
  let env = baseEnv;
  const invoke = (command, args) =>
    JSON.parse(execFileSync(path.join(binDir, 'tolvo-invoke'), [command, JSON.stringify(args)], { env, encoding: 'utf8' }));
  let inputMethod;
  let driver;
  let windowId;

  const sync = (script, ...args) => driver.call('POST', '/execute/sync', { script, args });
  const valueOf = (find) => sync(`return ${find}?.value ?? null;`);
  const textOf = (find) => sync(`return ${find}?.textContent ?? null;`);

  // The middle of an element on the screen, once it holds still (scrolled into view first).
  async function placeOf(find) {
    const place = () =>
      sync(`const el = ${find};
      if (!el) return null;
      el.scrollIntoView({ block: 'center', inline: 'nearest' });
      const r = el.getBoundingClientRect();
      return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];`);
    let point = await place();
    await waitFor(`${find} to hold still`, async () => {
      await sleep(100);
      const again = await place();
      const still = point !== null && again !== null && again[0] === point[0] && again[1] === point[1];
      point = again;
      return still;
    }).catch(() => {});
    assert.ok(point, `nothing on the page for ${find}`);
    return point;
  }
  const pointAt = ([x, y]) => x11('xdotool', 'mousemove', '--window', windowId, String(x), String(y));
  async function clickAt(find, clicks = 1) {
    pointAt(await placeOf(find));
    x11('xdotool', 'click', '--repeat', String(clicks), '--delay', '80', '1');
    await sleep(150);
  }
  async function clickField(find) {
    await clickAt(find);
    await waitFor(`${find} to take the focus`, () => sync(`return document.activeElement === ${find};`));
  }

  // Texts the tests do not type themselves.
  const fillText = (find, text) => fillPageText(sync, find, text);
  const openSection = (title) => openPageSection(sync, title);
  // The dashboard showing only the item named, as the search finds it: the items the entry
  // tries add stand above the others, past the rows the table draws.
  async function showItem(name) {
    await openSection('대시보드');
    await fillText(byCss('input[placeholder="예: 겨울 / 의자 / QR 토큰"]'), name);
    await waitFor(`the row of ${name}`, () => sync(`return !!(${rowOf(name)});`));
  }
  async function selectItem(name) {
    await showItem(name);
    await clickAt(rowOf(name));
    await waitFor('the detail panel', () =>
      sync(`return document.querySelector('.detail-name')?.textContent === arguments[0];`, name),
    );
  }

  // What `read` gives once it gives something other than `before` (none, null, is nothing yet:
  // the print dialog empties its result while it sends), or what it gives when that does not come.
  async function readOnceChanged(read, before) {
    let value = before;
    await waitFor(
      'the action to store its text',
      async () => {
        value = await read();
        return value !== before && value !== null && value !== undefined;
      },
      15000,
    ).catch(() => {});
    return value;
  }

  // Types `word` into the focused field through the input method and ends it where the pointer
  // stands: a click right after the last key, or Return. Held: once the field shows the whole
  // word, its last syllable still being composed, the input method is held from the click until
  // the page has taken it, so that the commit the press asks for comes after the click. Resolves
  // to false when the field had not shown the whole word before the press: on a machine loaded
  // far past its cores the input method can be keys behind, and the syllables of keys it has not
  // handled yet are out of the page's sight (they look like any other), so such a try tells
  // nothing about the page.
  async function typeAndEnd(word, { way, field, end }) {
    const keys = KOREAN_WORDS[word];
    const clicks = await sync('window.__shown = []; return window.__clicks;');
    x11('xdotool', 'key', '--delay', '120', ...keys);
    if (way === 'held') {
      await waitFor(`${field} to show ${word}`, async () => (await valueOf(field)) === word);
      inputMethod.hold();
      try {
        x11('xdotool', 'click', '1');
        await waitFor('the page to take the click', async () => (await sync('return window.__clicks;')) > clicks);
      } finally {
        inputMethod.release();
      }
    } else if (end === 'click') {
      x11('xdotool', 'click', '1');
      await waitFor('the page to take the click', async () => (await sync('return window.__clicks;')) > clicks);
    } else {
      // Return reaches the page only after the input method has handled the keys before it.
      x11('xdotool', 'key', 'Return');
      return true;
    }
    return sync('return window.__shownAtPress.includes(arguments[0]);', word);
  }

  // Each action that reads typed text: where it is, what each try sets up first, the field typed
  // into, the button clicked (or Return, which reaches the page only after the input method has
  // handled the keys before it, so it is never held), and how what it stored is read back.
  let disposals = 0;
  const ACTIONS = [
    {
      name: 'the entry form saves the department typed',
      open: () => openSection('재고 입력'),
      async prepare(i) {
        await fillText(byLabel('품목명 *'), `한글 입력 ${i}`);
        await fillText(byLabel('품목 분류 *'), '비품');
        // Away from the combo boxes, whose lists cover the fields under them.
        await clickAt(byCss('.page-banner h2'));
      },
      field: byLabel('부서 *'),
      button: button('저장', `document.querySelector('.panel-actions')`),
      read: (i) =>
        invoke('get_inventory_list', { filter: {} }).find((it) => it.item_name === `한글 입력 ${i}`)?.department_name,
    },
    {
      name: 'the detail panel saves the department typed',
      open() {},
      async prepare() {
        await selectItem(STOCK.item_name);
        await clickAt(button('수정', `document.querySelector('.detail-panel')`));
        await waitFor('the edit form', () => sync(`return !!document.querySelector('.edit-form');`));
        await fillText(byLabel('부서', EDIT_FORM), '');
      },
      field: byLabel('부서', EDIT_FORM),
      button: button('저장', `document.querySelector('.edit-form')`),
      read: () =>
        invoke('get_inventory_list', { filter: {} }).find((it) => it.item_name === STOCK.item_name).department_name,
    },
    {
      name: 'the disposal stores the reason typed',
      open() {},
      async prepare() {
        disposals += 1;
        await selectItem(disposalName(disposals));
        await clickAt(button('폐기', `document.querySelector('.detail-panel')`));
        await waitFor('the disposal box', () => sync(`return !!document.querySelector('.dispose-note-input');`));
      },
      field: byCss('.dispose-note-input'),
      button: button('폐기 확인'),
      read() {
        const item = invoke('get_inventory_list', { filter: {} }).find((it) => it.item_name === disposalName(disposals));
        return invoke('get_inventory_history', { qrToken: item.qr_token }).find((e) => e.event_type === 'disposed')?.note;
      },
    },
    {
      name: 'the presets screen adds the value typed, by a click on 추가',
      open: () => openSection('입력 설정'),
      prepare: () => fillText(byCss('.preset-card .preset-add input'), ''),
      field: byCss('.preset-card .preset-add input'),
      button: button('추가', `document.querySelector('.preset-card')`),
      read: () => textOf(byCss('.preset-card .preset-row-selected')),
    },
    {
      name: 'the presets screen adds the value typed, by Return',
      end: 'Return',
      ways: ['right after'],
      open: () => openSection('입력 설정'),
      prepare: () => fillText(byCss('.preset-card .preset-add input'), ''),
      field: byCss('.preset-card .preset-add input'),
      button: null,
      read: () => textOf(byCss('.preset-card .preset-row-selected')),
    },
    {
      name: 'the print dialog sends the label to the printer address typed',
      async open() {
        await showItem(QR.item_name);
        await clickAt(rowOf(QR.item_name), 2);
        await waitFor('the print dialog', () => sync(`return !!document.querySelector('.print-modal');`));
        const labelTab = () => sync(`return !!document.querySelector('.label-panel');`);
        for (let attempt = 0; attempt < 3 && !(await labelTab()); attempt++) {
          await clickAt(button('🏷 라벨 출력기'));
          await waitFor('the label tab', labelTab, 15000).catch(() => {});
        }
        assert.ok(await labelTab(), 'timed out waiting for the label tab');
      },
      prepare: () => fillText(byCss('input[aria-label="프린터 IP"]'), ''),
      field: byCss('input[aria-label="프린터 IP"]'),
      button: button('라벨 출력기 출력'),
      read: () => textOf(byCss('.label-result')),
      async close() {
        await clickAt(button('닫기', `document.querySelector('.print-modal')`));
        await waitFor('the dialog to close', () => sync(`return !document.querySelector('.print-modal');`));
      },
      // The address does not parse, and the refusal names it.
      shown: (result) => /\((.*):9100\)/.exec(result ?? '')?.[1] ?? result,
    },
    {
      name: 'the label settings save the printer address typed',
      open: () => openSection('라벨 출력'),
      prepare: () => fillText(byLabel('IP 주소'), ''),
      field: byLabel('IP 주소'),
      button: button('설정 저장'),
      read: () => invoke('get_settings', {}).printer_host,
    },
  ];

  before(async () => {
    invoke('create_inventory', { req: STOCK });
    invoke('create_inventory', { req: QR });
    for (let i = 1; i <= (TRIES + LAGGING_TRIES) * WAYS.length; i++)
      invoke('create_inventory', {
        req: { ...QR, item_name: disposalName(i) },
      });
    inputMethod = await startHangulInputMethod(work.dir, baseEnv);
    env = inputMethod.env;
    ({ driver, windowId } = await openWindow(env));
    // What each try looks at: the page has taken the click, and what its fields showed before the press.
    await sync(`window.__clicks = 0; window.__shown = []; window.__shownAtPress = [];
      document.addEventListener('click', () => window.__clicks++, true);
      document.addEventListener('input', (e) => window.__shown.push(e.target.value), true);
      document.addEventListener('pointerdown', () => { window.__shownAtPress = window.__shown; }, true);
      return true;`);
    // Hangul mode on (Shift+Space), seen in a field: r types ㄱ there; Backspace takes it out.
    await openSection('재고 입력');
    await clickField(byLabel('품목명 *'));
    x11('xdotool', 'key', 'shift+space');
    x11('xdotool', 'key', 'r');
    await waitFor('Hangul mode', async () => (await valueOf(byLabel('품목명 *'))) === 'ㄱ');
    x11('xdotool', 'key', 'BackSpace');
    await waitFor('the field emptied', async () => (await valueOf(byLabel('품목명 *'))) === '');
  });
  after(async () => {
    await driver?.call('DELETE', '').catch(() => {});
    await driver?.stop();
    await inputMethod?.stop();
    work.remove();
  });

  let nextWord = 0;
  for (const action of ACTIONS) {
    test(action.name, async () => {
      await action.open();
      const wanted = [];
      const stored = [];
      let attempts = 0;
      for (const way of action.ways ?? WAYS) {
        let lagging = 0;
        for (let t = 1; t <= TRIES; t++) {
          const word = WORDS[nextWord++ % WORDS.length];
          const i = ++attempts;
          await action.prepare(i);
          const before = await action.read(i);
          await clickField(action.field);
          if (action.button) {
            const place = await placeOf(action.button);
            // Nothing may stand over the button; the last try's notice leaves after a while.
            const over = () =>
              sync(
                `const el = document.elementFromPoint(arguments[0], arguments[1]);
                return ${action.button}.contains(el) ? null : el?.outerHTML.slice(0, 120) ?? 'nothing';`,
                ...place,
              );
            await waitFor('the button to be clear', async () => (await over()) === null).catch(() => {});
            assert.equal(await over(), null, `${action.name}: the button is covered`);
            pointAt(place);
          }
          const upToDate = await typeAndEnd(word, { way, field: action.field, end: action.end ?? 'click' });
          const value = await readOnceChanged(() => action.read(i), before);
          if (!upToDate && lagging < LAGGING_TRIES) {
            lagging += 1;
            t -= 1;
            console.log(`${action.name}, ${way}: the input method was behind the keys at the press; tried again`);
            continue;
          }
          wanted.push(`${way}: ${word}`);
          stored.push(`${way}: ${action.shown ? action.shown(value) : value}`);
        }
      }
      await action.close?.();
      mkdirSync(artifactDir, { recursive: true });
      x11('import', '-window', windowId, path.join(artifactDir, `window-korean-${ACTIONS.indexOf(action) + 1}.png`));
      assert.deepEqual(stored, wanted);
    });
  }
});
