// Runs before every test file of the page. A file whose tests render (jsdom) unmounts what each
// test rendered when it ends, so that nothing of it (a notice's timer, an effect) outlives the
// test and fires into the next one or into a torn-down page; and its waits for what a test
// checks give up only long after any loaded machine would have drawn it.
import { afterEach } from 'vitest';

// Half the test's own limit (vite.config.ts), so a wait that fails still reports what it missed.
const ASYNC_WAIT_MS = 30_000;

if (typeof document !== 'undefined') {
  const { cleanup, configure } = await import('@testing-library/react');
  configure({ asyncUtilTimeout: ASYNC_WAIT_MS });
  afterEach(cleanup);
}
