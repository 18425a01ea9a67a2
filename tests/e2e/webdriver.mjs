// A minimal W3C WebDriver client for WebKitWebDriver, shared by the window suite and the
// dashboard benchmark, and the small waiting helpers it needs.
import { execFileSync, spawn } from 'node:child_process';
import { once } from 'node:events';
import { request } from 'node:http';
import { createServer } from 'node:net';
import { setTimeout as sleep } from 'node:timers/promises';

export async function waitFor(what, probe, timeoutMs = 20000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

export async function freePort() {
  const server = createServer();
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  server.close();
  await once(server, 'close');
  return port;
}

export class Driver {
  static async start(env) {
    const port = await freePort();
    const child = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
      env,
      stdio: ['ignore', 'inherit', 'inherit'],
    });
    const driver = new Driver(child, `http://127.0.0.1:${port}`);
    await waitFor('WebKitWebDriver', () =>
      driver.raw('GET', '/status').then(
        () => true,
        () => false,
      ),
    );
    return driver;
  }

  constructor(child, base) {
    this.child = child;
    this.base = base;
  }

  // Plain HTTP rather than fetch, whose five-minute limit on waiting for an answer would cut a
  // long script short.
  async raw(method, pathname, body) {
    const text = body === undefined ? undefined : JSON.stringify(body);
    const reply = await new Promise((resolve, reject) => {
      const req = request(this.base + pathname, { method, headers: { 'Content-Type': 'application/json' } }, (res) => {
        const chunks = [];
        res.on('data', (chunk) => chunks.push(chunk));
        res.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
        res.on('error', reject);
      });
      req.on('error', reject);
      req.end(text);
    });
    const json = JSON.parse(reply);
    if (json.value && json.value.error) throw new Error(`${json.value.error}: ${json.value.message}`);
    return json.value;
  }

  async newSession(binary) {
    const value = await this.raw('POST', '/session', {
      capabilities: {
        alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: ['--automation'] } },
      },
    });
    this.session = `/session/${value.sessionId}`;
    return value;
  }

  call(method, pathname, body) {
    return this.raw(method, this.session + pathname, body);
  }

  // Runs `body` (a function text taking `done`) in the page and returns what it hands to done.
  run(body) {
    return this.call('POST', '/execute/async', {
      script: `const done = arguments[arguments.length - 1]; (${body})(done);`,
      args: [],
    });
  }

  async stop() {
    this.child.kill();
    if (this.child.exitCode === null) await once(this.child, 'exit');
  }
}

// The program's window under WebKitWebDriver, run with `env`: resolves once the page shows its
// sidebar and the window has the keyboard, to the driver and the window's X id. Closing it is
// `driver.call('DELETE', '')` then `driver.stop()`.
export async function openWindow(program, env, title) {
  const driver = await Driver.start(env);
  await driver.newSession(program);
  const windowId = await waitFor('the main window', () => {
    try {
      return execFileSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], { encoding: 'utf8' })
        .trim()
        .split('\n')[0];
    } catch {
      return undefined;
    }
  });
  execFileSync('xdotool', ['windowfocus', '--sync', windowId]);
  await waitFor('the page', () =>
    driver.call('POST', '/execute/sync', { script: `return !!document.querySelector('aside.sidebar');`, args: [] }),
  );
  return { driver, windowId };
}
