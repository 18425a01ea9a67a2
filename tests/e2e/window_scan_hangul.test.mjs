// Scans in the real window through a Korean input method left in Hangul mode, as after an
// operator typed names: ibus with its Hangul engine (input_method.mjs) turns a keyboard-wedge
// reader's keys into jamo and syllables, and the scan screen still finds the item by token, by
// asset code and by public link, and a Korean asset code as it stands. Runs under xvfb-run and
// dbus-run-session.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { artifactDir, binDir, newRequestWith, tempDir } from './harness.mjs';
import { startHangulInputMethod } from './input_method.mjs';
import { openWindow, waitFor } from './webdriver.mjs';

const TITLE = 'Tolvo QRcode v1.0.7';
// A keyboard-wedge reader's pace: a few milliseconds a key, a whole token in well under a tenth
// of a second.
const READER_KEY_DELAY_MS = '2';
const HANGUL = /[\u1100-\u11ff\u3131-\u318e\uac00-\ud7a3]/;

const x11 = (tool, ...args) => execFileSync(tool, args, { encoding: 'utf8' });

const ITEM = newRequestWith({ item_type: '전산', generate_qr: true });

describe('scans in Hangul mode in the real window', () => {
  const work = tempDir('tolvo-window-hangul-');
  let ibus;
  let driver;
  let env;
  const invoke = (command, args) =>
    JSON.parse(execFileSync(path.join(binDir, 'tolvo-invoke'), [command, JSON.stringify(args)], { env, encoding: 'utf8' }));
  const sync = (script, ...args) => driver.call('POST', '/execute/sync', { script, args });
  const fieldValue = () => sync(`return document.querySelector('.scan-row input').value;`);
  const shownName = () => sync(`return document.querySelector('.detail-name')?.textContent ?? null;`);
  const idle = () =>
    waitFor('the lookup to end', () =>
      sync(`return document.querySelector('.scan-row button').textContent === '조회' &&
        document.activeElement === document.querySelector('.scan-row input');`),
    );

  before(async () => {
    ibus = await startHangulInputMethod(work.dir, process.env);
    env = { ...ibus.env, CORVATILE_DATA_DIR: path.join(work.dir, 'data'), XDG_DATA_HOME: path.join(work.dir, 'share') };
    ({ driver } = await openWindow(path.join(binDir, 'tolvo-qrcode'), env, TITLE));
  });
  after(async () => {
    await driver?.call('DELETE', '').catch(() => {});
    await driver?.stop();
    await ibus?.stop();
    // The window's processes may still be writing their caches as they end.
    await waitFor('the suite folder to go', () => {
      try {
        work.remove();
        return true;
      } catch {
        return false;
      }
    });
  });

  // Each label as a reader types it: its keys as fast as it does, then Enter. Tokens mix letters,
  // which become jamo, with digits, which the input method hands back to the window: six of them,
  // twice over, so that keys arriving out of order would show.
  test('a reader typing through Hangul mode finds the item by token, asset code and link', async () => {
    const items = [1, 2, 3, 4, 5, 6].map((n) => invoke('create_inventory', { req: { ...ITEM, item_name: `노트북 ${n}` } }));
    const korean = invoke('create_inventory', { req: { ...ITEM, item_name: '회의실 의자', asset_code: '가구-001' } });
    await sync(`[...document.querySelectorAll('.nav-button')].find((b) => b.textContent.includes('QR 조회')).click();
      return true;`);
    await idle();
    // Hangul mode, as an operator leaves it: 가 (r k) shows in the field, then goes again.
    ibus.useHangul();
    x11('xdotool', 'key', 'shift+space');
    x11('xdotool', 'type', '--delay', '120', 'rk');
    await waitFor('Hangul mode', async () => (await fieldValue()) === '가');
    x11('xdotool', 'key', '--delay', '120', 'BackSpace', 'BackSpace');
    await waitFor('an empty field', async () => (await fieldValue()) === '');

    // The first token lookup of a scan holds what the input method made of the keys; the item
    // its lookups found is kept.
    await sync(`const handler = window.webkit.messageHandlers.tolvoInvoke;
      const post = handler.postMessage.bind(handler);
      window.__lookups = [];
      handler.postMessage = (text) => {
        const { cmd, args } = JSON.parse(text);
        if (!cmd.startsWith('get_inventory_by_')) return post(text);
        if (cmd === 'get_inventory_by_token') window.__lookups.push(args.qrToken);
        return post(text).then((answer) => {
          const reply = typeof answer === 'string' ? JSON.parse(answer) : answer;
          if (reply.ok && reply.value) window.__found = reply.value.item_name;
          return answer;
        });
      };
      return true;`);
    const scans = [
      { keys: items[0].qr_token, found: items[0] },
      { keys: items[1].asset_code, typed: items[1].asset_code.replace('QR', 'ㅃㄲ'), found: items[1] },
      { keys: items[2].asset_code.toLowerCase(), typed: items[2].asset_code.replace('QR', 'ㅂㄱ'), found: items[2] },
      { keys: `corvatile://inventory/${items[0].qr_token}`, found: items[0] },
      ...[...items, ...items].map((item) => ({ keys: item.qr_token, found: item })),
      // A Korean asset code typed on purpose is found as it stands.
      { keys: 'rkrn-001', typed: '가구-001', found: korean },
    ];
    const seen = [];
    for (const { keys, typed } of scans) {
      await sync('window.__lookups = []; window.__found = null; return true;');
      x11('xdotool', 'type', '--delay', READER_KEY_DELAY_MS, '--', keys);
      x11('xdotool', 'key', 'Return');
      await waitFor(`the lookup of ${keys}`, () => sync('return window.__lookups.length > 0;'));
      await idle();
      const [scanned] = await sync('return window.__lookups;');
      // What the field held is kept for a failure's message.
      seen.push({
        keys,
        typed: typed ? scanned : HANGUL.test(scanned) || scanned,
        found: await sync('return window.__found;'),
      });
    }
    // The web view's own picture: one taken of the X window can be a frame behind.
    mkdirSync(artifactDir, { recursive: true });
    const picture = await driver.call('GET', '/screenshot');
    writeFileSync(path.join(artifactDir, 'window-scan-hangul.png'), Buffer.from(picture, 'base64'));
    assert.equal(await shownName(), korean.item_name, 'the item shown after the last scan');
    assert.deepEqual(
      seen,
      scans.map(({ keys, typed, found }) => ({ keys, typed: typed ?? true, found: found.item_name })),
    );

    // Not found: the notice shows the code as it was scanned.
    x11('xdotool', 'type', '--delay', READER_KEY_DELAY_MS, '--', 'QR-999999');
    x11('xdotool', 'key', 'Return');
    await waitFor('the notice', () =>
      sync(`return [...document.querySelectorAll('.toast')].some((t) =>
        t.textContent.includes('해당 코드의 재고를 찾을 수 없습니다: ㅃㄲ-999999'));`),
    );
    await sync('delete window.webkit.messageHandlers.tolvoInvoke.postMessage; return true;');
  });
});
