// A Korean input method for the window suites: ibus with its Hangul engine (2-set layout), on the
// D-Bus session the suite runs in (dbus-run-session) and the X display it runs on. The window
// takes it with GTK_IM_MODULE=ibus and XMODIFIERS=@im=ibus; Shift+Space switches Hangul mode
// on and off, Escape turns it off.
import { execFileSync, spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdirSync } from 'node:fs';
import path from 'node:path';

import { waitFor } from './webdriver.mjs';

// Starts ibus-daemon with its settings and address files under `dir` (the suite's own folder)
// and its settings in memory; resolves once it answers. `env` is what the window and every ibus
// call must run with.
export async function startIbus(dir) {
  const config = path.join(dir, 'ibus-config');
  mkdirSync(config, { recursive: true });
  const env = {
    ...process.env,
    XDG_CONFIG_HOME: config,
    XDG_CACHE_HOME: path.join(dir, 'ibus-cache'),
    GSETTINGS_BACKEND: 'memory',
    GTK_IM_MODULE: 'ibus',
    XMODIFIERS: '@im=ibus',
  };
  // The window chooses how it talks to ibus itself.
  delete env.IBUS_ENABLE_SYNC_MODE;
  if (!process.env.DBUS_SESSION_BUS_ADDRESS) throw new Error('ibus needs a D-Bus session: run under dbus-run-session');
  // -r replaces a daemon of an earlier run on this bus, -x serves XIM; it stays in the foreground
  // so that it ends with the suite.
  const daemon = spawn('ibus-daemon', ['-r', '-x', '--panel=disable'], { env, stdio: 'ignore' });
  const ibus = (...args) => execFileSync('ibus', args, { env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  await waitFor('ibus-daemon', () => {
    try {
      return ibus('list-engine').includes('hangul');
    } catch {
      return false;
    }
  });
  return {
    env,
    // The Hangul engine for the input context that has the focus now (ibus gives each new
    // context the default engine).
    useHangul: () => ibus('engine', 'hangul'),
    async stop() {
      daemon.kill();
      if (daemon.exitCode === null && daemon.signalCode === null) await once(daemon, 'exit');
    },
  };
}
