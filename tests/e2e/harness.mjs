// Shared pieces of the end-to-end suites: where the built program lives, temporary folders,
// the test bridge process, and Chromium through playwright-core (the machine's own browser; no
// browser is ever downloaded).
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdtempSync, rmSync } from 'node:fs';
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
