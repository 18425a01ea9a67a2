// A Korean input method for the window suites: ibus with its Hangul engine (ibus-hangul), on the
// D-Bus session the suite runs in (dbus-run-session), its address and settings kept in the
// suite's own folder. The window finds it through GTK_IM_MODULE and XMODIFIERS.
import { execFileSync, spawn } from 'node:child_process';
import { once } from 'node:events';
import path from 'node:path';

import { waitFor } from './webdriver.mjs';

// Starts ibus in `dir` with the Hangul engine chosen; resolves once the engine is the one in use.
// The returned `env` is `baseEnv` with what the window needs to find it.
export async function startHangulInputMethod(dir, baseEnv) {
  const env = {
    ...baseEnv,
    XDG_CONFIG_HOME: path.join(dir, 'config'),
    XDG_CACHE_HOME: path.join(dir, 'cache'),
    GTK_IM_MODULE: 'ibus',
    XMODIFIERS: '@im=ibus',
  };
  // The window chooses how it talks to ibus itself.
  delete env.IBUS_ENABLE_SYNC_MODE;
  const daemon = spawn('ibus-daemon', ['--replace', '--xim', '--panel=disable'], { env, stdio: 'ignore' });
  const chooseEngine = () => {
    try {
      execFileSync('ibus', ['engine', 'hangul'], { env, stdio: 'ignore' });
      return execFileSync('ibus', ['engine'], { env, encoding: 'utf8' }).trim() === 'hangul';
    } catch {
      return false;
    }
  };
  await waitFor('ibus with its Hangul engine', chooseEngine, 60000);
  return {
    env,
    // The Hangul engine for the input context that has the focus now (ibus gives each new
    // context the default engine).
    useHangul: () => execFileSync('ibus', ['engine', 'hangul'], { env, stdio: 'ignore' }),
    // Holds the daemon still until `release`, as a busy machine can: what it sends the window
    // waits, the commit of a syllable that a press ends among it.
    hold: () => process.kill(daemon.pid, 'SIGSTOP'),
    release: () => process.kill(daemon.pid, 'SIGCONT'),
    async stop() {
      process.kill(daemon.pid, 'SIGCONT');
      daemon.kill();
      if (daemon.exitCode === null && daemon.signalCode === null) await once(daemon, 'exit');
    },
  };
}

// Texts and the keys that type them on the 2-set keyboard.
export const KOREAN_WORDS = {
  생산부: ['t', 'o', 'd', 't', 'k', 's', 'q', 'n'],
  파손: ['v', 'k', 't', 'h', 's'],
  컵: ['z', 'j', 'q'],
  자재과: ['w', 'k', 'w', 'o', 'r', 'h', 'k'],
  물류팀: ['a', 'n', 'f', 'f', 'b', 'x', 'l', 'a'],
  영업부: ['d', 'u', 'd', 'd', 'j', 'q', 'q', 'n'],
};
