// The keyboard focus on every screen, as either engine draws it: a tour presses Tab through each
// screen and state, and for every control that takes the focus measures its mark on the
// pictures: the page as drawn with the focus there, and the same page with that control's
// outline taken away. Along each side of the ring (corners aside), the ring must differ from
// what lies under it when unfocused by a contrast of at least 3:1, at least 2 px wide.
//
// An engine is { run(fn, ...args), tab(), settle(), picture(), click(x, y), framesBehind }: run
// evaluates a function text in the page and returns its JSON result, tab presses Tab, settle
// resolves once the page has drawn what it changed, picture resolves to a PNG of the viewport,
// click presses the mouse at a point of the viewport; framesBehind says that a picture can show
// a frame from before the last change.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { newRequestWith } from './harness.mjs';
import { waitFor } from './webdriver.mjs';

export const MIN_RING_CONTRAST = 3;
export const MIN_RING_WIDTH_PX = 2;
// A side's positions where the ring reaches that contrast; the rest is anti-aliasing.
export const MIN_RING_SHARE = 0.9;

// WCAG relative luminance and contrast of two sRGB colours given as [r, g, b] bytes.
function luminance([r, g, b]) {
  const lin = (c) => {
    const v = c / 255;
    return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}
export function contrast(a, b) {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// A PNG as { width, height, pixel(x, y) } through ImageMagick.
function decode(png) {
  const width = png.readUInt32BE(16);
  const height = png.readUInt32BE(20);
  const rgb = execFileSync('convert', ['png:-', '-depth', '8', 'rgb:-'], { input: png, maxBuffer: 1 << 28 });
  return {
    width,
    height,
    pixel: (x, y) => [...rgb.subarray((y * width + x) * 3, (y * width + x) * 3 + 3)],
  };
}

// How the ring shows: for each position along the four sides (corners left out), the highest
// contrast across the ring's depth between the focused and the plain picture; the share of
// positions at MIN_RING_CONTRAST or more, and the median contrast.
export function ringSeen(focused, plain, { rect, width, offset, radius }) {
  const a = decode(focused);
  const b = decode(plain);
  const out = offset + width; // the ring's outer edge, from the border edge outwards
  const outer = { left: rect.left - out, top: rect.top - out, right: rect.right + out, bottom: rect.bottom + out };
  const corner = radius + Math.max(offset, 0) + width + 1;
  const inView = (x, y) => x >= 0 && y >= 0 && x < a.width && y < a.height;
  const highest = (points) =>
    Math.max(0, ...points.filter(([x, y]) => inView(x, y)).map(([x, y]) => contrast(a.pixel(x, y), b.pixel(x, y))));
  const depth = (edge, inward) => {
    // The pixel rows (or columns) that the ring covers, fractional edges included.
    const from = inward > 0 ? Math.floor(edge) : Math.ceil(edge) - 1;
    return Array.from({ length: Math.ceil(width) + 1 }, (_, i) => from + i * inward);
  };
  const seen = [];
  const along = (first, last) => {
    const list = [];
    for (let p = Math.ceil(first + corner); p <= Math.floor(last - corner); p++) list.push(p);
    return list;
  };
  for (const x of along(outer.left, outer.right)) {
    for (const [edge, inward] of [
      [outer.top, 1],
      [outer.bottom, -1],
    ]) {
      if (!inView(x, Math.round(edge))) continue;
      seen.push(highest(depth(edge, inward).map((y) => [x, y])));
    }
  }
  for (const y of along(outer.top, outer.bottom)) {
    for (const [edge, inward] of [
      [outer.left, 1],
      [outer.right, -1],
    ]) {
      if (!inView(Math.round(edge), y)) continue;
      seen.push(highest(depth(edge, inward).map((x) => [x, y])));
    }
  }
  if (seen.length === 0) return { share: 0, contrast: 0 };
  const strong = seen.filter((c) => c >= MIN_RING_CONTRAST);
  return { share: strong.length / seen.length, contrast: seen.sort((x, y) => x - y)[Math.floor(seen.length / 2)] };
}

// What the page says of the focused element (none for the document itself): a name for it, its
// place, whether it matches :focus-visible and its outline.
export const PROBE = `() => {
  const el = document.activeElement;
  if (!el || el === document.body || el === document.documentElement || el.id === 'tolvo-focus-start') return null;
  const seen = (window.__focusSeen ??= new WeakSet());
  const again = seen.has(el);
  seen.add(el);
  // The ring may be drawn by a box round the control (the combo box's row).
  let ringed = el;
  for (let up = 0; up < 2 && getComputedStyle(ringed).outlineStyle === 'none' && ringed.parentElement; up++) {
    ringed = ringed.parentElement;
  }
  if (getComputedStyle(ringed).outlineStyle === 'none') ringed = el;
  const r = ringed.getBoundingClientRect();
  const style = getComputedStyle(ringed);
  // Named by what the operator reads at it: its label, placeholder, caption or text.
  const caption = el.closest('label')?.querySelector('.field-label')?.textContent || el.closest('label')?.textContent;
  const text = (el.getAttribute('aria-label') || el.placeholder || caption || el.textContent || el.type || '').trim().slice(0, 24);
  return {
    again,
    name: el.tagName.toLowerCase() + (el.className ? '.' + String(el.className).trim().split(/\\s+/).join('.') : '') +
      (text ? ' "' + text + '"' : ''),
    sidebar: !!el.closest('.sidebar'),
    rect: { left: r.left, top: r.top, right: r.right, bottom: r.bottom },
    visible: el.matches(':focus-visible'),
    style: style.outlineStyle,
    width: parseFloat(style.outlineWidth) || 0,
    offset: parseFloat(style.outlineOffset) || 0,
    color: style.outlineColor,
    radius: Math.max(...['TopLeft', 'TopRight', 'BottomLeft', 'BottomRight'].map((c) => parseFloat(style['border' + c + 'Radius']) || 0)),
  };
}`;

// Puts the sequential focus start before the first control of the page.
const FROM_THE_TOP = `() => {
  window.__focusSeen = new WeakSet();
  let start = document.getElementById('tolvo-focus-start');
  if (!start) {
    start = document.createElement('span');
    start.id = 'tolvo-focus-start';
    start.tabIndex = -1;
    document.body.prepend(start);
  }
  start.focus();
  return true;
}`;

const WITHOUT_OUTLINE = `(off) => {
  const el = document.activeElement;
  let ringed = el;
  for (let up = 0; up < 2 && getComputedStyle(ringed).outlineStyle === 'none' && ringed.parentElement; up++) {
    ringed = ringed.parentElement;
  }
  if (getComputedStyle(ringed).outlineStyle === 'none' && off) ringed = el;
  window.__ringed = off ? ringed : window.__ringed;
  if (off) ringed.style.setProperty('outline-style', 'none', 'important');
  else window.__ringed?.style.removeProperty('outline-style');
  return true;
}`;

// Pictures until two in a row are the same, or until one differs from `differentFrom`, for an
// engine whose pictures can be a frame behind its last change (framesBehind).
async function steadyPicture(engine, differentFrom) {
  let picture = await engine.picture();
  for (let tries = 0; engine.framesBehind && tries < 6; tries++) {
    await engine.settle();
    const again = await engine.picture();
    const done = differentFrom ? !again.equals(differentFrom) : again.equals(picture);
    picture = again;
    if (done) break;
  }
  return picture;
}

// Controls of which one stands for all of their kind on a screen (a list's rows, a row of size
// buttons): their names without their text.
const ONE_FOR_ALL = /^button\.(preset-row|label-preset-btn)\b/;

// Presses Tab through the page in its present state, from the top until the focus comes back
// round or leaves the page, and measures every control not measured before on this page (the
// sidebar's once for all, by name, in `measured`). Resolves to the results of the new ones.
export async function tabThrough(engine, screen, page, measured, { pictures, limit = 120 } = {}) {
  await engine.run(FROM_THE_TOP);
  const results = [];
  let previous = null;
  for (let presses = 0; presses < limit; presses++) {
    await engine.tab();
    let focus;
    try {
      focus = await waitFor(
        'the focus to move',
        async () => {
          const now = await engine.run(PROBE);
          return now === null || JSON.stringify(now) !== previous ? { now } : undefined;
        },
        3000,
      );
    } catch {
      break;
    }
    if (focus.now === null || focus.now.again) break;
    previous = JSON.stringify({ ...focus.now, again: true });
    const name = ONE_FOR_ALL.test(focus.now.name) ? focus.now.name.replace(/ ".*"$/, '') : focus.now.name;
    const key = focus.now.sidebar ? name : `${page}: ${name}`;
    if (measured.has(key)) continue;
    measured.add(key);
    // Where the control stands once the focus has scrolled it into view and what its focus
    // opened (a combo box's list) is drawn.
    await engine.settle();
    const now = await engine.run(PROBE);
    const focused = await steadyPicture(engine);
    await engine.run(WITHOUT_OUTLINE, true);
    const plain = await steadyPicture(engine, focused);
    await engine.run(WITHOUT_OUTLINE, false);
    const ring = now.style === 'none' ? { share: 0, contrast: 0 } : ringSeen(focused, plain, now);
    if (pictures) {
      const label = now.name.replace(/[^\p{L}\p{N}.-]+/gu, '_').slice(0, 60);
      keepCrop(focused, pictures, `${String(measured.size).padStart(3, '0')}-${screen}-${label}`, now.rect);
    }
    results.push({
      screen,
      name: now.name,
      visible: now.visible,
      width: now.style === 'none' ? 0 : now.width,
      share: Number(ring.share.toFixed(2)),
      contrast: Number(ring.contrast.toFixed(2)),
      color: now.color,
    });
  }
  return results;
}

// Kinds of control the tour must reach (parts of their names), so that a screen that failed to
// open cannot pass unseen.
export const REACHED_KINDS = [
  'button.nav-button',
  'button.btn.btn-primary',
  'select.field-input',
  'input.field-input',
  'input.field-input.select-combo-input',
  'div.inventory-table-wrap',
  'input "checkbox"',
  'input "QR 코드 생성"',
  'button.tab',
  'button.qty-mode-btn',
  'input.dispose-note-input',
  'button.preset-row',
  'button.print-tab-btn',
  'button.label-preset-btn',
];
export const kindsMissing = (results) => REACHED_KINDS.filter((kind) => !results.some((r) => r.name.startsWith(kind)));

// Whether a result is a mark that can be seen.
export const ringHolds = (result) => result.visible && result.width >= MIN_RING_WIDTH_PX && result.share >= MIN_RING_SHARE;

// A picture of the control and 24 px around it, for people to look at.
function keepCrop(png, dir, name, rect) {
  const left = Math.max(0, Math.floor(rect.left) - 24);
  const top = Math.max(0, Math.floor(rect.top) - 24);
  const width = Math.ceil(rect.right - rect.left) + 48;
  const height = Math.ceil(rect.bottom - rect.top) + 48;
  const file = path.join(dir, `${name}.png`);
  writeFileSync(file, png);
  execFileSync('convert', [file, '-crop', `${width}x${height}+${left}+${top}`, '+repage', file]);
}

// The states the tour shows, each set up by a function text run in the page that resolves to
// true once the state is drawn (it is run until it does, one step at a time, since a step's
// effect is drawn only after the run).
const button = (text, within = 'document') => `[...${within}.querySelectorAll('button')]
  .find((b) => b.textContent.trim() === '${text}')`;
// Steps to the section whose sidebar button reads `title` and whose banner reads `banner`, the
// print dialog closed first (the page behind it takes no presses).
const onSection = (title, banner = title) => `
  const close = document.querySelector('.print-modal') && ${button('닫기', "document.querySelector('.print-modal')")};
  if (close) { close.click(); return false; }
  if (document.querySelector('.page-banner h2')?.textContent !== '${banner}') {
    [...document.querySelectorAll('.nav-button')].find((b) => b.querySelector('span')?.textContent === '${title}').click();
    return false;
  }`;

// The items the tour shows: a stock item, whose edit form has the quantity modes, and a QR item,
// whose print dialog has the label tab.
export const TOUR_ITEMS = [
  newRequestWith({ item_name: '초점 라벨', item_type: '가구', generate_qr: true }),
  newRequestWith({
    item_name: '초점 재고',
    item_type: '가구',
    inbound_quantity: 10,
    outbound_quantity: 2,
    outbound_to: '물류팀',
  }),
];
const rowOf = (name) =>
  `[...document.querySelectorAll('.inventory-table tbody td')].find((td) => td.textContent === '${name}')`;
const stockRow = rowOf(TOUR_ITEMS[1].item_name);
const qrRow = rowOf(TOUR_ITEMS[0].item_name);
const detailButton = (text) => button(text, "document.querySelector('.detail-actions')");

export const TOUR = [
  {
    screen: 'dashboard',
    open: `() => { ${onSection('대시보드')}
      if (document.querySelector('.detail-name')?.textContent !== '${TOUR_ITEMS[1].item_name}') { ${stockRow}?.click(); return false; }
      return true; }`,
  },
  {
    screen: 'detail-edit',
    page: 'dashboard',
    open: `() => { if (!document.querySelector('.edit-form')) { ${detailButton('수정')}?.click(); return false; } return true; }`,
  },
  {
    screen: 'detail-dispose',
    page: 'dashboard',
    open: `() => { if (document.querySelector('.edit-form')) { ${detailButton('취소')}?.click(); return false; }
      if (!document.querySelector('.dispose-note-input')) { ${detailButton('폐기')}?.click(); return false; }
      return true; }`,
  },
  { screen: 'entry', open: `() => { ${onSection('재고 입력')} return true; }` },
  { screen: 'scan', open: `() => { ${onSection('QR 조회')} return true; }` },
  { screen: 'label', open: `() => { ${onSection('라벨 출력')} return true; }` },
  {
    screen: 'presets',
    open: `() => { ${onSection('입력 설정')}
      if (!document.querySelector('.preset-row-selected')) { document.querySelector('.preset-row')?.click(); return false; }
      return true; }`,
  },
  { screen: 'excel', open: `() => { ${onSection('엑셀/백업', '엑셀 / 백업')} return true; }` },
  { screen: 'guide', open: `() => { ${onSection('운영 안내')} return true; }` },
  {
    screen: 'print-sheet',
    open: `() => { if (document.querySelector('.print-content')) return true;
      ${onSection('대시보드')}
      ${qrRow}?.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
      return false; }`,
  },
  {
    screen: 'print-label',
    page: 'print-sheet',
    open: `() => { if (!document.querySelector('.label-panel')) { ${button('🏷 라벨 출력기')}?.click(); return false; }
      return true; }`,
  },
];

// Takes the tour: every state opened, every control in it measured once. The pictures of the
// controls and the results go into `pictures` (a folder), for people to look at.
export async function takeTour(engine, pictures) {
  rmSync(pictures, { recursive: true, force: true });
  mkdirSync(pictures, { recursive: true });
  const measured = new Set();
  const results = [];
  for (const { screen, page = screen, open } of TOUR) {
    await waitFor(`the ${screen} screen`, () => engine.run(open), 10000);
    results.push(...(await tabThrough(engine, screen, page, measured, { pictures })));
  }
  writeFileSync(path.join(pictures, 'results.json'), JSON.stringify(results, null, 1));
  return results;
}

// Pointer presses that must leave no ring: on a sidebar button, a button, a row of the table
// (the table's box then takes the focus), a tab, a check box and a preset row. Each target is an
// expression for the element, in the state that `open` sets up.
export const PRESSES = [
  { open: TOUR[0].open, target: `[...document.querySelectorAll('.nav-button')][1]`, what: 'a sidebar button' },
  { open: TOUR[0].open, target: button('필터 초기화', "document.querySelector('.filter-actions')"), what: 'a button' },
  { open: TOUR[0].open, target: stockRow, what: 'a row of the table' },
  {
    open: TOUR[0].open,
    target: `document.querySelector('.inventory-table tbody input[type="checkbox"]')`,
    what: 'a check box',
  },
  { open: TOUR[0].open, target: button('이력', "document.querySelector('.tabs')"), what: 'a tab' },
  { open: TOUR[3].open, target: `document.querySelector('.check-label input')`, what: 'a check box of the entry form' },
  { open: TOUR[6].open, target: `document.querySelectorAll('.preset-row')[1]`, what: 'a preset row' },
];

// Presses each target with the pointer; resolves to what the focus showed after each press.
export async function pressEach(engine) {
  const seen = [];
  for (const { open, target, what } of PRESSES) {
    await waitFor(`the screen for ${what}`, () => engine.run(open), 10000);
    const point = await waitFor(`something to press for ${what}`, () =>
      engine.run(`() => { const el = ${target}; if (!el) return null;
        el.scrollIntoView({ block: 'center' }); const r = el.getBoundingClientRect();
        return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]; }`),
    );
    await engine.click(...point);
    const focus = await waitFor(`the press on ${what}`, async () => {
      const now = await engine.run(PROBE);
      return { now };
    });
    seen.push({ what, ring: !!focus.now && focus.now.visible && focus.now.style !== 'none' });
  }
  return seen;
}

// The two tests of an engine, which `engine()` gives once the suite's `before` has made it; the
// pictures and results go into the artifact folder `pictures`.
export function focusTests(engine, pictures) {
  test('every control reached by Tab shows a ring of 2 px at 3:1 or more', async () => {
    const results = await takeTour(engine(), pictures);
    assert.deepEqual(kindsMissing(results), []);
    assert.deepEqual(
      results.filter((r) => !ringHolds(r)),
      [],
    );
  });

  test('a pointer press on a button, a row, a tab or a check box shows no ring', async () => {
    assert.deepEqual(
      await pressEach(engine()),
      PRESSES.map(({ what }) => ({ what, ring: false })),
    );
  });
}
