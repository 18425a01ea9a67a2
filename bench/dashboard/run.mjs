// Dashboard benchmark: the program's dashboard against a plain HTML table of the same rows, in
// the same browser and the same run, at 10,000 and 100,000 items.
//
//   node bench/dashboard/run.mjs chromium            the page in Chromium through the test bridge
//   xvfb-run -a node bench/dashboard/run.mjs webkit   the real window (WebKitGTK) via WebKitWebDriver
//   options: --sizes 10000,100000  --reps 5  --search 기  --floor-up-to 10000  --deletes 1000
//            --only delete (the bulk deletion alone)
//
// Each repetition measures the program (A) and then the floor (B), so a noisy machine moves
// both; the report gives the medians and their ratio program / floor for each measurement.
// Above --floor-up-to items only the program is measured: WebKitGTK did not finish laying out
// the plain table of 100,000 rows within half an hour.
//
// Last, at every size, a bulk deletion of the --deletes newest rows (0: none), checked in the
// table and deleted with its button, against the floor of the same delete_inventory calls made
// one at a time through the same bridge without the page; the deleted rows are written back
// after each side.
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { binDir, openBrowser, startBridge } from '../../tests/e2e/harness.mjs';
import { Driver, waitFor } from '../../tests/e2e/webdriver.mjs';
import { insertGenerated, makeDataDir } from './data.mjs';
import { installBench } from './inpage.mjs';

const FRAME_MS = 1000 / 60;

function options(argv) {
  const opts = {
    browser: 'chromium',
    sizes: [10000, 100000],
    reps: null,
    search: '기',
    floorUpTo: Infinity,
    deletes: 1000,
    only: null,
  };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (arg === '--sizes') opts.sizes = argv[++i].split(',').map(Number);
    else if (arg === '--reps') opts.reps = Number(argv[++i]);
    else if (arg === '--search') opts.search = argv[++i];
    else if (arg === '--floor-up-to') opts.floorUpTo = Number(argv[++i]);
    else if (arg === '--deletes') opts.deletes = Number(argv[++i]);
    else if (arg === '--only') opts.only = argv[++i];
    else if (arg === 'chromium' || arg === 'webkit') opts.browser = arg;
    else throw new Error(`unknown argument ${arg}`);
  }
  return opts;
}

// The page in Chromium, served by the test bridge from the given data folder.
async function openChromium(dataDir) {
  const bridge = await startBridge({ dataDir });
  const browser = await openBrowser(bridge, { args: ['--js-flags=--expose-gc'] });
  const page = await browser.context.newPage();
  await page.goto(bridge.origin + '/');
  return {
    evaluate: (body) => page.evaluate(`(${body})()`),
    async close() {
      await browser.close();
      await bridge.stop();
    },
  };
}

// The real window on the given data folder.
async function openWebKit(dataDir) {
  const driver = await Driver.start({ ...process.env, CORVATILE_DATA_DIR: dataDir });
  await driver.newSession(path.join(binDir, 'tolvo-qrcode'));
  await driver.call('POST', '/timeouts', { script: 3600000 });
  await waitFor(
    'the page',
    () =>
      driver.call('POST', '/execute/sync', {
        script: 'return !!document.querySelector("aside.sidebar");',
        args: [],
      }),
    60000,
  );
  return {
    // The function text, awaited in the page; a failure comes back as { error }.
    evaluate: (body) => driver.run(`(done) => Promise.resolve((${body})()).then(done, (e) => done({ error: String(e) }))`),
    async close() {
      await driver.call('DELETE', '').catch(() => undefined);
      await driver.stop();
    },
  };
}

function checked(value) {
  if (value && typeof value === 'object' && 'error' in value && Object.keys(value).length === 1) {
    throw new Error(value.error);
  }
  return value;
}

// Three rows near the top for each repetition, never the one clicked just before, so that every
// click moves the selection.
const clickedRows = (rep) => [0, 1, 2].map((j) => (rep * 3 + j) % 24);

const median = (values) => {
  const s = [...values].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

async function benchSize(opts, count) {
  // A large list takes minutes per repetition (the floor's table above all), and its times are
  // seconds long, so it is measured fewer times and without a warm-up.
  const large = count > 20000;
  const withFloor = count <= opts.floorUpTo;
  const reps = opts.reps ?? (large ? 2 : 5);
  const warmUp = large ? 0 : 1;
  const data = makeDataDir(count);
  const view = await (opts.browser === 'webkit' ? openWebKit : openChromium)(data.dir);
  const call = async (fn, ...args) => checked(await view.evaluate(`() => window.__bench.${fn}(...${JSON.stringify(args)})`));
  try {
    // The start-up load first, however long the page takes for it.
    await view.evaluate(`() => new Promise((resolve) => {
      const ready = () => {
        const bar = document.querySelector('.table-toolbar');
        if (bar && bar.querySelector('strong') && !bar.textContent.includes('불러오는 중')) resolve(true);
        else setTimeout(ready, 100);
      };
      ready();
    })`);
    checked(await view.evaluate(installBench.toString()));
    const expect = await call('expect', opts.search);
    console.log(
      `\n== ${opts.browser}, ${count.toLocaleString('en')} items: ${reps} repetitions` +
        `${warmUp ? ' after one warm-up' : ''}; ` +
        `search "${opts.search}" narrows ${expect.total} rows to ${expect.narrowed}` +
        `${withFloor ? '' : '; the program only, no floor at this size'}\n` +
        '  (times in order: ready to first rows, ready to last row, narrowing, widening, 3 row clicks, 3 check-box clicks)',
    );
    const samples = {};
    const add = (name, side, ms) => (samples[name] ??= { program: [], floor: [] })[side].push(ms);
    for (let rep = 1 - warmUp; rep <= (opts.only === 'delete' ? -1 : reps); rep++) {
      // Each side's times are printed as soon as they are taken, so a long run shows its progress.
      let line = [];
      const record = (name, side, ms) => {
        if (rep > 0) add(name, side, ms);
        line.push(ms.toFixed(0));
      };
      const done = (side) => {
        console.log(`  ${rep > 0 ? `repetition ${rep}` : 'warm-up'}, ${side}: ${line.join(' ')} ms`);
        line = [];
      };
      // A: the program.
      await call('programReset');
      const ready = await call('programReady', expect);
      record('ready (count and first rows)', 'program', ready.first);
      record('ready (last row scrolled to)', 'program', ready.total);
      record('keystroke narrowing', 'program', await call('programType', opts.search, expect.narrowed));
      record('keystroke widening', 'program', await call('programType', '', expect.total));
      for (const row of clickedRows(rep)) record('row click', 'program', await call('programClick', row, false));
      for (const row of clickedRows(rep)) record('check-box click', 'program', await call('programClick', row, true));
      done('program');
      // B: the floor.
      if (!withFloor) {
        await sleep(200);
        continue;
      }
      const floorReady = await call('floorReady');
      record('ready (count and first rows)', 'floor', floorReady.first);
      record('ready (last row scrolled to)', 'floor', floorReady.total);
      record('keystroke narrowing', 'floor', await call('floorType', opts.search));
      record('keystroke widening', 'floor', await call('floorType', ''));
      for (const row of clickedRows(rep)) record('row click', 'floor', await call('floorClick', row, false));
      for (const row of clickedRows(rep)) record('check-box click', 'floor', await call('floorClick', row, true));
      await call('floorRemove');
      done('floor');
      await sleep(200);
    }
    if (opts.deletes > 0) await benchDelete(opts, count, large, data, call, add);
    console.log('  measurement                     program ms    floor ms   ratio   (each sample: program/floor ms)');
    for (const [name, { program, floor }] of Object.entries(samples)) {
      const p = median(program);
      const f = floor.length > 0 ? median(floor) : NaN;
      const frames = name.includes('click') ? `  = ${(p / FRAME_MS).toFixed(1)} frames` : '';
      const each = program.map((ms, i) => `${ms.toFixed(0)}/${i < floor.length ? floor[i].toFixed(0) : '-'}`).join(' ');
      const shown = (x, width, digits) => (Number.isNaN(x) ? '-' : x.toFixed(digits)).padStart(width);
      console.log(
        `  ${name.padEnd(30)} ${shown(p, 10, 1)} ${shown(f, 11, 1)} ${shown(p / f, 7, 2)}` + `   (${each})${frames}`,
      );
    }
  } finally {
    await view.close();
    data.remove();
  }
}

// The bulk deletion of the newest rows, program and floor in turn, with the rows written back
// after each; the floor has no table, so it is measured at every size. As above, a small list
// gets a warm-up: the first deletion in a fresh window takes twice as long as the next ones.
async function benchDelete(opts, count, large, data, call, add) {
  const name = `bulk delete of ${opts.deletes.toLocaleString('en')}`;
  const reps = opts.reps ?? (large ? 2 : 5);
  const warmUp = large ? 0 : 1;
  const putBack = () => insertGenerated(data.dir, count - opts.deletes + 1, count);
  console.log(`  ${name}: ${reps} repetitions${warmUp ? ' after one warm-up' : ''}, program then floor`);
  for (let rep = 1 - warmUp; rep <= reps; rep++) {
    await call('programRefresh', count);
    const program = await call('programDelete', opts.deletes);
    putBack();
    await call('programRefresh', count);
    const floor = await call('floorDelete', opts.deletes);
    putBack();
    if (rep > 0) {
      add(name, 'program', program);
      add(name, 'floor', floor);
    }
    const label = rep > 0 ? `repetition ${rep}` : 'warm-up';
    console.log(`  ${label}: program ${program.toFixed(0)} ms, floor ${floor.toFixed(0)} ms`);
  }
}

const opts = options(process.argv.slice(2));
for (const count of opts.sizes) await benchSize(opts, count);
