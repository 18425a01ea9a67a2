// Shared pieces of the end-to-end suites: where the built program lives, temporary folders,
// the test bridge process, and Chromium through playwright-core (the machine's own browser; no
// browser is ever downloaded).
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { once } from 'node:events';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const sourceDir = process.env.TOLVO_SOURCE_DIR ?? path.resolve(here, '../..');
export const binDir = process.env.TOLVO_BIN_DIR ?? path.join(sourceDir, 'out', 'bin');
export const artifactDir = process.env.TOLVO_E2E_OUT ?? path.join(sourceDir, 'out', 'e2e');

export const PLATFORM_INFO = { has_camera: false, has_printer: true, is_mobile: false, os: 'windows' };
export const SCRIPT_PATH = '/assets/index-BlKaJfAc.js';

// The argument `req` of create_inventory and create_inventory_batch, every field present as the
// page sends it: a stock item of the 조명 type in 총무팀, new, one in and none out, without a
// photo, as the C++ tests' new_request_with; `changes` sets the fields a test cares about. A key
// that is no field of the request is a mistake of the test, and throws.
export function newRequestWith(changes = {}) {
  const req = {
    item_name: '품목',
    item_type: '조명',
    item_size: '',
    department_name: '총무팀',
    is_new: true,
    asset_code: '',
    inbound_quantity: 1,
    outbound_quantity: 0,
    outbound_to: '',
    photo_source_path: '',
    public_base_url: '',
    generate_qr: false,
  };
  for (const key of Object.keys(changes)) {
    if (!Object.hasOwn(req, key)) throw new Error(`no request field ${key}`);
  }
  return { ...req, ...changes };
}

export function tempDir(prefix) {
  const dir = mkdtempSync(path.join(tmpdir(), prefix));
  return { dir, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

// Starts the test bridge on a fresh data folder, or on `dataDir` when given (the caller owns it);
// resolves once it listens.
export async function startBridge({ dataDir } = {}) {
  const data = dataDir ? { dir: dataDir, remove: () => {} } : tempDir('tolvo-e2e-data-');
  const child = spawn(path.join(binDir, 'tolvo-e2e-bridge'), [], {
    env: { ...process.env, CORVATILE_DATA_DIR: dataDir ?? path.join(data.dir, 'data') },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const lines = createInterface({ input: child.stdout });
  const [first] = await Promise.race([
    once(lines, 'line'),
    once(child, 'exit').then(([code]) => {
      throw new Error(`tolvo-e2e-bridge ended with status ${code} before listening`);
    }),
  ]);
  const { port, token } = JSON.parse(first);
  const origin = `http://127.0.0.1:${port}`;
  return {
    origin,
    token,
    pid: child.pid,
    // A request with the token, as the browser context sends every request.
    request: (pathname, init = {}) =>
      fetch(origin + pathname, {
        ...init,
        headers: { 'x-tolvo-token': token, ...(init.headers ?? {}) },
      }),
    async stop() {
      child.stdin.end();
      if (child.exitCode === null) await once(child, 'exit');
      data.remove();
    },
  };
}

// Runs `body` while the process `pid` may make files of at most `bytes` bytes (the soft limit that
// `ulimit -f` sets, and that a file system's largest file stands for), then lifts the limit.
export async function withFileSizeLimit(pid, bytes, body) {
  execFileSync('prlimit', ['--pid', String(pid), `--fsize=${bytes}:`]);
  try {
    return await body();
  } finally {
    execFileSync('prlimit', ['--pid', String(pid), '--fsize=unlimited:']);
  }
}

const CHROMIUM_FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// A Chromium context on a fresh profile whose every request carries the bridge's token and whose
// every page gets the bridge script before its own, as the window's web view does. `firstScript`,
// when given, runs before the bridge script (to stand in for what the window's web view has);
// `args` are further browser flags.
export async function openBrowser(bridge, { firstScript, args = [] } = {}) {
  const { chromium } = await import('playwright-core');
  const profile = tempDir('tolvo-e2e-profile-');
  const context = await chromium.launchPersistentContext(profile.dir, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [...CHROMIUM_FLAGS, ...args],
    viewport: { width: 1280, height: 800 },
  });
  await context.setExtraHTTPHeaders({ 'x-tolvo-token': bridge.token });
  const script = await (await bridge.request('/__bridge.js')).text();
  if (firstScript) await context.addInitScript(firstScript);
  await context.addInitScript({ content: script });
  return {
    context,
    async close() {
      await context.close();
      profile.remove();
    },
  };
}

// Texts and numbers that do not fit where they are shown unless the page makes them: a model
// number as inventories hold them, a name of 100,000 characters without a blank (a QR item, so
// its print sheet has a QR code), and quantities whose totals are 12,345,678 (inbound) and the
// largest 64-bit number (outbound); items for insertItems of bench/dashboard/data.mjs.
export const MODEL_NUMBER = 'NP960QFGKA1US_GALAXYBOOK3PRO360_16GB_512GB';
export const HUGE_NAME = MODEL_NUMBER.repeat(Math.ceil(100000 / MODEL_NUMBER.length)).slice(0, 100000);
export const OVERSIZED_ITEMS = [
  { name: HUGE_NAME, type: '노트북', code: 'QR-900001', qr: true, inbound: 1, outbound: '9223372036854775807' },
  { name: MODEL_NUMBER, type: '노트북', code: 'STK-900002', inbound: 12345677 },
];

// The page count of a PDF file and its first page's size in millimetres (poppler's pdfinfo).
export function pdfPages(pdf) {
  const info = execFileSync('pdfinfo', [pdf], { encoding: 'utf8' });
  const [, widthPt, heightPt] = /^Page size:\s+([\d.]+) x ([\d.]+) pts/m.exec(info);
  const mm = (pt) => (Number(pt) * 25.4) / 72;
  return { pages: Number(/^Pages:\s+(\d+)/m.exec(info)[1]), widthMm: mm(widthPt), heightMm: mm(heightPt) };
}

// What the label tests see of a printed label of `width` × `height` mm, from the PDF file either
// browser's print left: its page count and paper, whether its QR code's modules take the share of
// the page's height that the label box standing alone on that page gives them (within 3 %;
// `codeShare` is their share of the label picture), and whether the code reads `token`
// (zbarimg). The page is drawn about 800 pixels high, grey, by poppler's pdftoppm into `dir` (the
// test's own folder).
export function labelPrintSeen(pdf, dir, { width, height, codeShare, token }) {
  const { pages, widthMm, heightMm } = pdfPages(pdf);
  const name = path.join(dir, `label-${width}x${height}`);
  const dpi = Math.round((800 * 25.4) / heightMm);
  execFileSync('pdftoppm', ['-gray', '-r', String(dpi), '-singlefile', pdf, name]);
  const pgm = readFileSync(`${name}.pgm`);
  // zbarimg ends with status 4 when it finds no code; that is an empty reading here.
  const zbar = spawnSync('zbarimg', ['-q', '--raw', `${name}.pgm`], { encoding: 'utf8' });
  const scale = leftCodeHeightShare(pgm) / labelCodeShareExpected(width, height, codeShare);
  return {
    size: `${width} × ${height}`,
    pages,
    paper: `${Math.round(widthMm)} × ${Math.round(heightMm)}`,
    scale: Math.abs(scale - 1) < 0.03 ? 'full' : scale.toFixed(2),
    decoded: zbar.stdout.trim() === token,
  };
}

// What they must see: one page of the label's size, the code at its full size and readable.
export const labelPrintWanted = ([width, height]) => ({
  size: `${width} × ${height}`,
  pages: 1,
  paper: `${width} × ${height}`,
  scale: 'full',
  decoded: true,
});

// A picture of a print for people to look at, in the artifact folder.
export function keepPrintPicture(pdf, name) {
  mkdirSync(artifactDir, { recursive: true });
  execFileSync('pdftoppm', ['-png', '-r', '300', '-singlefile', pdf, path.join(artifactDir, name)]);
}

// The height of the QR code standing at the left of a grey picture (PGM, as pdftoppm writes it),
// as a share of the picture's height. The first column holding a dark pixel is the outer edge of
// the code's two left finder patterns, which run from its first module row to its last; it is
// read two pixels in, clear of the edge's blended column.
function leftCodeHeightShare(pgm) {
  const header = /^P5\s+(\d+)\s+(\d+)\s+255\s/.exec(pgm.subarray(0, 64).toString('latin1'));
  const [width, height] = [Number(header[1]), Number(header[2])];
  const pixels = pgm.subarray(header[0].length);
  const dark = (x, y) => pixels[y * width + x] < 128;
  const columnHasDark = (x) => {
    for (let y = 0; y < height; y += 1) if (dark(x, y)) return true;
    return false;
  };
  let left = 0;
  while (left < width && !columnHasDark(left)) left += 1;
  const x = left + 2;
  let top = 0;
  while (top < height && !dark(x, top)) top += 1;
  let bottom = height - 1;
  while (bottom > top && !dark(x, bottom)) bottom -= 1;
  return (bottom - top + 1) / height;
}

// Runs in the page while a label print is set up: the share of the label picture's height that
// the QR code's modules take in the picture itself (the rest is its quiet zone).
export function labelPictureCodeShare() {
  const picture = document.querySelector('.single-label-print-qr');
  const canvas = document.createElement('canvas');
  [canvas.width, canvas.height] = [picture.naturalWidth, picture.naturalHeight];
  const g = canvas.getContext('2d', { willReadFrequently: true });
  g.drawImage(picture, 0, 0);
  const { data } = g.getImageData(0, 0, canvas.width, canvas.height);
  const rows = [];
  for (let y = 0; y < canvas.height; y += 1) {
    for (let x = 0; x < canvas.width; x += 1) {
      if (data[(y * canvas.width + x) * 4] < 128) {
        rows.push(y);
        break;
      }
    }
  }
  return (rows.at(-1) - rows[0] + 1) / canvas.height;
}

// The share of a label page's height that its QR code's modules take when the label box stands
// alone on a page of its size: the picture is 90 % of the box's height inside its 1 mm padding,
// at most 64 % of its width, and the modules take `codeShare` of the picture.
function labelCodeShareExpected(widthMm, heightMm, codeShare) {
  const picture = Math.min(0.9 * (heightMm - 2), 0.64 * (widthMm - 2));
  return (picture / heightMm) * codeShare;
}
