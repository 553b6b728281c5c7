// Page test harness: serves web/ on 127.0.0.1, drives Debian's chromium and plays the native side through a
// fake window.hmShell whose answers each test scripts. See README.md beside this file.
import { before, after } from 'node:test';
import http from 'node:http';
import fs from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const WEB_DIR = path.join(ROOT, 'web');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.ttf': 'font/ttf',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.jpeg': 'image/jpeg',
  '.svg': 'image/svg+xml',
  '.json': 'application/json',
};

// Close to the window's own policy: no inline script, no outside address, no fetch of any kind.
const POLICY = "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
  + "font-src 'self'; connect-src 'none'";

// A static server for web/. `files` maps extra URL paths to {type, body} (for pictures served as the image
// scheme would); every request path is recorded in `requests`.
export async function startServer(root = WEB_DIR) {
  const files = new Map();
  const requests = [];
  const server = http.createServer(async (req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    requests.push(url.pathname);
    const extra = files.get(url.pathname);
    if (extra) {
      res.writeHead(200, { 'Content-Type': extra.type, 'Access-Control-Allow-Origin': '*' });
      res.end(extra.body);
      return;
    }
    const relative = decodeURIComponent(url.pathname === '/' ? '/index.html' : url.pathname);
    const file = path.join(root, path.normalize(relative));
    if (!file.startsWith(root + path.sep)) {
      res.writeHead(403).end();
      return;
    }
    try {
      const body = await fs.readFile(file);
      res.writeHead(200, {
        'Content-Type': TYPES[path.extname(file)] ?? 'application/octet-stream',
        'Content-Security-Policy': POLICY,
        'Cache-Control': 'no-store',
      });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    files,
    requests,
    close: () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); }),
  };
}

// Starts the static server and the browser before a file's tests and closes both after them;
// `bind(server, browser)` hands them to the file.
export function withBrowser(bind) {
  let server;
  let browser;
  before(async () => {
    server = await startServer();
    browser = await launchBrowser();
    bind(server, browser);
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
  });
}

// Answer specs for the fake shell.
export const value = (v) => ({ value: v });
export const error = (code, message = '', backend = false) => ({ error: { code, message, backend } });
export const shellText = (text) => ({ text });
export const pending = () => ({ pending: true });

export const SETTINGS = {
  backendUrl: 'https://api.hollowmere.net',
  memoryMb: 4096,
  javaPath: '',
  gameDir: '',
  jvmArgs: '',
  colorMode: 'dynamic',
  hue: 340,
  pack: '',
  seenVersion: '0.2.3',
  afterLaunch: 'close',
};

export const STARTUP = {
  settings: SETTINGS,
  version: '0.2.3',
  defaultBackend: 'https://api.hollowmere.net',
  minMemoryMb: 1024,
  systemMemoryMb: 16000,
  busy: false,
};

export const ACCOUNT = { name: 'Steve_01', email: 'steve@example.org', uuid: '00000000000000000000000000000001', skin: null };

// One installed pack "main" and its server's status record, for the home page's server block.
export const PACK = {
  id: 'main', name: 'Main', description: null, game: { minecraft: '1.21.1', neoforge: '21.1.77', java: 21 },
  version: '7', mods: 3, size: 1, icon: null, installed: true, dir: '/games/main',
};
export const serverStatus = (fields = {}) => ({
  id: 'main', online: true, players: ['Alex', 'steve'], count: 2, max: 50, nextRestart: null, ...fields,
});

// What a quiet native side answers when a test scripts nothing else: signed out, nothing to update.
export function defaultAnswers() {
  return {
    startup: [value(STARTUP)],
    check_update: [value(null)],
    backend_config: [value({ allowRegister: true, googleClientId: '' })],
    account: [value(null)],
    packs: [value({ packs: [], selected: '' })],
    server_status: [value([])],
    gallery: [value([])],
    java_info: [value(null)],
    player_skin: [value(null)],
    save_settings: [value(SETTINGS)],
    reset_settings: [value(SETTINGS)],
    stop_game: [value(null)],
    open_folder: [value(null)],
    logout: [value(null)],
  };
}

// Runs inside the page before any of its scripts. Commands answer from window.__fake.answers: each entry
// is a list of specs used in turn, the last one repeating. Unscripted commands reject with a shell text.
function installFakeShell(initial) {
  const answers = Object.create(null);
  for (const [cmd, specs] of Object.entries(initial)) answers[cmd] = specs.slice();
  const log = [];
  const handlers = Object.create(null);
  const waiting = [];
  const copy = (v) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));

  function settle(spec, resolve, reject) {
    if ('value' in spec) resolve(copy(spec.value));
    else if ('error' in spec) reject(copy(spec.error));
    else if ('text' in spec) reject(String(spec.text));
    else return false;
    return true;
  }

  function invoke(cmd, args) {
    log.push({ cmd, args: copy(args) });
    const queue = answers[cmd];
    const spec = !queue || queue.length === 0
      ? { text: `unknown command ${cmd}` }
      : queue.length > 1 ? queue.shift() : queue[0];
    return new Promise((resolve, reject) => {
      if (spec.pending) waiting.push({ cmd, resolve, reject });
      else queueMicrotask(() => settle(spec, resolve, reject));
    });
  }

  function listen(event, handler) {
    log.push({ listen: event });
    (handlers[event] ??= []).push(handler);
    return Promise.resolve(() => {
      handlers[event] = handlers[event].filter((h) => h !== handler);
    });
  }

  window.__fake = {
    log,
    answer(cmd, specs) { answers[cmd] = specs.slice(); },
    emit(event, payload) {
      for (const handler of handlers[event] ?? []) handler({ event, payload: copy(payload) });
    },
    // Settles the oldest pending call of `cmd` with a spec; false when none is waiting.
    release(cmd, spec) {
      const index = waiting.findIndex((w) => w.cmd === cmd);
      if (index < 0) return false;
      const [w] = waiting.splice(index, 1);
      return settle(spec, w.resolve, w.reject);
    },
    waiting: () => waiting.map((w) => w.cmd),
  };

  const schemeBase = initial.__schemeBase;
  delete answers.__schemeBase;
  window.hmShell = Object.freeze({
    invoke,
    listen,
    schemeUrl: (id, scheme) => (schemeBase ? schemeBase + encodeURIComponent(id)
      : `${scheme}://localhost/${encodeURIComponent(id)}`),
  });
}

// Opens the page with a fake shell. Options: answers (cmd -> spec or list of specs, laid over
// defaultAnswers()), clock (true or {time}: installs playwright's fake clock, paused, before the page
// loads; h.page.clock.runFor(ms) moves it),
// schemeBase (an origin path under which pictures are served instead of hml://localhost/), viewport,
// reducedMotion, wait (false: do not wait for a view to show).
export async function openPage(browser, server, options = {}) {
  const context = await browser.newContext({
    viewport: options.viewport ?? { width: 1060, height: 680 },
    reducedMotion: options.reducedMotion ?? 'no-preference',
    deviceScaleFactor: options.deviceScaleFactor ?? 1,
  });
  const page = await context.newPage();
  const errors = [];
  const outside = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('request', (r) => { if (!r.url().startsWith(server.origin + '/') && !r.url().startsWith('data:')) outside.push(r.url()); });

  const answers = defaultAnswers();
  for (const [cmd, spec] of Object.entries(options.answers ?? {})) answers[cmd] = Array.isArray(spec) ? spec : [spec];
  if (options.schemeBase) answers.__schemeBase = options.schemeBase;
  if (options.clock) {
    // Paused from the start: the page's timers run only when the test moves the clock. The clock starts a
    // minute early, so a slow browser still reaches the pause before the clock has run past it.
    const time = (typeof options.clock === 'object' && options.clock.time) || Date.UTC(2026, 9, 6, 12, 0, 0);
    await page.clock.install({ time: time - 59000 });
    await page.clock.pauseAt(time + 1000);
  }
  await page.addInitScript(installFakeShell, answers);
  await page.goto(`${server.origin}/index.html`);
  const h = {
    page,
    context,
    errors,
    outside,
    log: () => page.evaluate(() => window.__fake.log.slice()),
    calls: async () => (await h.log()).filter((e) => e.cmd),
    commands: async () => (await h.calls()).map((e) => e.cmd),
    answer: (cmd, spec) => page.evaluate(([c, s]) => window.__fake.answer(c, s), [cmd, Array.isArray(spec) ? spec : [spec]]),
    emit: (event, payload) => page.evaluate(([e, p]) => window.__fake.emit(e, p), [event, payload]),
    release: (cmd, spec) => page.evaluate(([c, s]) => window.__fake.release(c, s), [cmd, spec]),
    waiting: () => page.evaluate(() => window.__fake.waiting()),
    // The view shown now ("auth", "updating", "main") or null.
    view: () => page.evaluate(() => document.querySelector('.view:not([hidden])')?.id ?? null),
    waitForView: (id) => page.waitForFunction((v) => document.querySelector('.view:not([hidden])')?.id === v, id),
    // Calls an export of a page module, e.g. h.run('page.js', 'errorText', {code: 'io'}).
    run: (module, name, ...args) => page.evaluate(async ([m, n, a]) => (await import(`./${m}`))[n](...a), [module, name, args]),
    close: () => context.close(),
  };
  if (options.wait !== false) await page.waitForFunction(() => document.querySelector('.view:not([hidden])'));
  return h;
}
