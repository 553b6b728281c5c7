// What a screen reader is told: roles, names and states in chromium's accessibility tree (read through the
// browser's protocol) in the states where they show, and an automated check of the WCAG 2.1 A and AA rules.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { withBrowser, openPage, value, error, pending, ACCOUNT, STARTUP, SETTINGS, PACK } from './harness.mjs';
import { encodePng, solid, paintedSkin } from './images.mjs';
import { ru } from '../../web/strings.js';

const axe = createRequire(import.meta.url)('axe-core');

let server;
let browser;
withBrowser((s, b) => {
  server = s;
  browser = b;
});

const MIB = 1048576;
// A private-use character: a glyph of the icon font, which a reader would spell out as a code.
const GLYPH = /[\uE000-\uF8FF]/u;

// The page's accessibility tree through a protocol session of its own.
async function reader(h) {
  const cdp = await h.context.newCDPSession(h.page);
  return {
    // The node of the first element matching `selector`: its role, name and value, and its properties
    // (selected, pressed, invalid, focusable, live, ...) by name. The protocol leaves out aria-current, which
    // is read from the element.
    async node(selector) {
      const { result } = await cdp.send('Runtime.evaluate',
        { expression: `document.querySelector(${JSON.stringify(selector)})` });
      if (!result.objectId) return { missing: true };
      const { nodes: [node] } = await cdp.send('Accessibility.getPartialAXTree',
        { objectId: result.objectId, fetchRelatives: false });
      const { result: current } = await cdp.send('Runtime.callFunctionOn', {
        objectId: result.objectId, returnByValue: true,
        functionDeclaration: 'function () { return this.getAttribute("aria-current") ?? undefined; }',
      });
      await cdp.send('Runtime.releaseObject', { objectId: result.objectId });
      const out = {
        ignored: node.ignored, role: node.role?.value, name: node.name?.value, value: node.value?.value,
        description: node.description?.value, current: current.value,
      };
      for (const property of node.properties ?? []) out[property.name] = property.value.value;
      return out;
    },
    // The texts read out of the whole tree: what every live region holds, and every name or text with a glyph.
    async texts() {
      const { nodes } = await cdp.send('Accessibility.getFullAXTree');
      const byId = new Map(nodes.map((node) => [node.nodeId, node]));
      const shown = (node) => !node.ignored && typeof node.name?.value === 'string';
      // A text's inline boxes repeat it; the text itself is enough.
      const glyph = (node) => shown(node) && node.role?.value !== 'InlineTextBox' && GLYPH.test(node.name.value);
      const below = (node, out = []) => {
        for (const id of node.childIds ?? []) {
          const child = byId.get(id);
          if (!child) continue;
          if (child.role?.value === 'StaticText' && shown(child)) out.push(child.name.value);
          below(child, out);
        }
        return out;
      };
      return {
        live: nodes.filter((node) => !node.ignored && node.properties?.some((p) => p.name === 'live'))
          .map((node) => below(node).join(' ')),
        glyphs: nodes.filter(glyph)
          .map((node) => `${node.role?.value} ${JSON.stringify(node.name.value)}`),
      };
    },
  };
}

// WCAG 2.1 A and AA rules of axe-core on the page as it is now, and `region` (no content outside every landmark);
// the injected script bypasses the page's policy.
async function violations(h) {
  if (!(await h.page.evaluate(() => typeof window.axe === 'object'))) await h.page.evaluate(axe.source);
  const result = await h.page.evaluate(() => window.axe.run(document, {
    runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'] },
    rules: { region: { enabled: true } },
  }));
  return result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
}

// Walks a page through `states` in order: each one's step (which may answer a list of problems), then its rows
// (selector, expected role, name and states; only the keys given are compared), the text of the live regions
// where `live` is given, no glyph read anywhere, and the axe check where `axe` is set. Every mismatch is
// collected, so one run lists them all.
async function walk(h, states) {
  const r = await reader(h);
  const wrong = [];
  for (const s of states) {
    for (const problem of (await s.step?.(h)) ?? []) wrong.push(`${s.state}: ${problem}`);
    for (const [selector, expected] of s.rows ?? []) {
      const node = await r.node(selector);
      const seen = Object.fromEntries(Object.keys(expected).map((key) => [key, node[key]]));
      try {
        assert.deepEqual(seen, expected);
      } catch {
        wrong.push(`${s.state}: ${selector} is ${JSON.stringify(seen)}, not ${JSON.stringify(expected)}`);
      }
    }
    const { live, glyphs } = await r.texts();
    if (s.live !== undefined && !live.includes(s.live)) {
      wrong.push(`${s.state}: live regions hold ${JSON.stringify(live)}`);
    }
    for (const glyph of glyphs) wrong.push(`${s.state}: a glyph is read: ${glyph}`);
    if (s.axe) for (const v of await violations(h)) wrong.push(`${s.state}: axe ${v}`);
  }
  assert.deepEqual(wrong, []);
  assert.deepEqual(h.errors, []);
}

const click = (selector) => (h) => h.page.click(selector);

// Fields the page has not refused say so: where aria-invalid is absent WebKitGTK reads the input's own validity,
// and an empty required field would be read as refused.
const untouched = (h) => h.page.$$eval('.field input, #java-path', (inputs) => inputs
  .filter((input) => input.getAttribute('aria-invalid') !== 'false')
  .map((input) => `${input.closest('[id]').id} ${input.name || input.id}: ${input.getAttribute('aria-invalid')}`));
const run = (module, name, ...args) => (h) => h.run(module, name, ...args);

test('signed out: tabs, field names, refused fields, form errors, dialogs and the snackbar', async () => {
  const h = await openPage(browser, server, {
    reducedMotion: 'reduce',
    answers: {
      login: error('unauthorized', '', true),
      backend_config: value({ allowRegister: true, googleClientId: 'id' }),
    },
  });
  await h.waitForView('auth');
  await walk(h, [
    {
      state: 'login panel',
      step: untouched,
      live: '',
      rows: [
        ['.auth-side', { role: 'main' }],
        ['#auth-tabs [data-panel="login"]', { role: 'tab', selected: true }],
        ['#auth-tabs [data-panel="register"]', { role: 'tab', selected: false }],
        ['#panel-login [name="login"]', { role: 'textbox', name: ru.auth.login }],
        ['#panel-login [name="password"]', { name: ru.auth.password }],
        ['#panel-login button[type="submit"]', { role: 'button', name: ru.auth.submitLogin }],
        ['#google', { name: ru.auth.google }],
        ['#open-server', { role: 'button', name: ru.auth.server }],
        ['#auth-skin', { ignored: true }],
        ['#snackbar', { ignored: true }],
        ['.snack-region', { role: 'status', live: 'polite' }],
      ],
    },
    {
      state: 'register tab',
      step: click('#auth-tabs [data-panel="register"]'),
      rows: [
        ['#auth-tabs [data-panel="login"]', { selected: false }],
        ['#auth-tabs [data-panel="register"]', { selected: true }],
        ['#panel-register [name="name"]', { name: ru.auth.name, description: ru.auth.nameSupport }],
        ['#panel-register [name="email"]', { name: ru.auth.email, description: undefined }],
        ['#panel-register [name="password"]', { name: ru.auth.password, description: ru.auth.passwordSupport }],
      ],
    },
    {
      state: 'login refused by its checks',
      step: async () => {
        await h.page.click('#auth-tabs [data-panel="login"]');
        await h.page.click('#panel-login button[type="submit"]');
      },
      rows: [
        ['#panel-login [name="login"]', { invalid: 'true' }],
        ['#panel-login [name="password"]', { invalid: 'true' }],
      ],
    },
    {
      state: 'a refused field typed into',
      step: () => h.page.fill('#panel-login [name="login"]', 'steve'),
      rows: [
        ['#panel-login [name="login"]', { invalid: 'false', name: ru.auth.login }],
        ['#panel-login [name="password"]', { invalid: 'true' }],
      ],
    },
    {
      state: 'login refused by the backend',
      step: async () => {
        await h.page.fill('#panel-login [name="password"]', 'wrong-password');
        await h.page.click('#panel-login button[type="submit"]');
        await h.page.waitForSelector('#panel-login .form-error:not([hidden])');
      },
      axe: true,
      rows: [
        ['#panel-login [name="login"]', { invalid: 'false', name: ru.auth.login }],
        ['#panel-login [name="password"]', { invalid: 'false', name: ru.auth.password }],
        ['#panel-login .form-error', { ignored: false, role: 'alert' }],
      ],
    },
    {
      state: 'snackbar',
      // The message goes in once the bar shows: the mutations of the bar's `hidden` come before the text's.
      step: (p) => p.page.evaluate(async (message) => {
        const bar = document.getElementById('snackbar');
        const seen = new MutationObserver(() => {});
        seen.observe(bar, { attributeFilter: ['hidden'], childList: true, subtree: true });
        const { snack } = await import('./page.js');
        snack(message);
        const order = seen.takeRecords().filter((record) => record.type === 'childList' || record.target === bar)
          .map((record) => record.type);
        const problems = order.lastIndexOf('attributes') < order.indexOf('childList')
          ? [] : [`written while hidden: ${order}`];
        // Each message is an element added to the region (WebKitGTK announces nothing else), the same one again too.
        const first = bar.querySelector('.snackbar-text');
        snack(message);
        const again = bar.querySelector('.snackbar-text');
        if (again === first || first.isConnected || again.textContent !== message) {
          problems.push('the message element was reused');
        }
        return problems;
      }, ru.errors.network),
      live: ru.errors.network,
      rows: [['#snackbar', { ignored: false }]],
    },
    {
      state: 'server dialog',
      step: click('#open-server'),
      axe: true,
      rows: [
        ['#server-dialog', { role: 'dialog', name: ru.auth.server }],
        ['#server-dialog [name="url"]', { name: ru.auth.server }],
      ],
    },
    {
      state: 'nick dialog',
      step: (p) => p.page.evaluate(() => {
        document.getElementById('server-dialog').close();
        document.getElementById('nick-dialog').showModal();
      }),
      rows: [['#nick-dialog', { role: 'dialog', name: ru.auth.nickTitle }]],
    },
  ]);
  await h.close();
});

test('the update view: its bar follows the progress and has no value while the total is unknown', async () => {
  const h = await openPage(browser, server, {
    reducedMotion: 'reduce',
    answers: { check_update: value({ version: '0.3.0', automatic: true }), apply_update: pending() },
  });
  await h.waitForView('updating');
  await walk(h, [
    {
      state: 'update started',
      axe: true,
      rows: [
        ['.updating', { role: 'main' }],
        ['#update-progress', { role: 'progressbar', name: ru.update.title, value: undefined }],
      ],
    },
    {
      state: 'update a quarter done',
      step: (p) => p.emit('progress', { stage: 'update', done: 5 * MIB, total: 20 * MIB, detail: '' }),
      rows: [['#update-progress', { value: 25 }]],
    },
    {
      state: 'update total unknown again',
      step: (p) => p.emit('progress', { stage: 'update', done: 0, total: 0, detail: '' }),
      rows: [['#update-progress', { value: undefined }]],
    },
  ]);
  await h.close();
});

test('signed in: landmark, rail, thumbs, pack menu, launch bar, settings, account and dialogs', async () => {
  const ids = ['wallpapers/dawn.png', 'screenshots/2026-10-06_12.00.01.png'];
  const picture = encodePng(96, 54, solid(96, 54, [30, 170, 160]));
  for (const id of ids) server.files.set(`/hml/${encodeURIComponent(id)}`, { type: 'image/png', body: picture });
  const packs = value({ packs: [PACK, { ...PACK, id: 'lite', name: 'Lite' }], selected: 'main' });
  const account = { ...ACCOUNT, skin: { png: paintedSkin().toString('base64'), slim: false } };
  const startup = { ...STARTUP, settings: { ...SETTINGS, javaPath: '/opt/no-java' } };
  const h = await openPage(browser, server, {
    reducedMotion: 'reduce',
    schemeBase: `${server.origin}/hml/`,
    answers: {
      startup: value(startup),
      account: value(account),
      packs,
      gallery: value(ids),
      play: pending(),
      save_settings: value({ ...startup.settings, colorMode: 'manual' }),
    },
  });
  await h.waitForView('main');
  await h.page.waitForSelector('#thumbs .thumb.selected');
  await walk(h, [
    {
      state: 'home',
      rows: [
        ['.pages', { role: 'main' }],
        ['.rail-item[data-page="play"]', { role: 'button', name: ru.nav.play, current: 'page' }],
        ['.rail-item[data-page="settings"]', { current: undefined }],
        ['.rail-avatar', { name: ru.nav.account }],
        ['.rail-avatar canvas', { ignored: true }],
        ['#hero-skin', { ignored: true }],
        ['#thumbs .thumb:nth-child(1)', { role: 'button', name: 'dawn.png', current: 'true' }],
        ['#thumbs .thumb:nth-child(2)', { role: 'button', name: '2026-10-06_12.00.01.png', current: undefined }],
        ['#open-screenshots', { name: ru.play.openScreenshots }],
        ['#play', { role: 'button', name: ru.play.button }],
        ['#pack-button', { name: `${ru.play.pack} Main` }],
      ],
    },
    {
      state: 'pack menu',
      step: click('#pack-button'),
      axe: true,
      rows: [
        ['#pack-menu', { role: 'listbox', name: ru.play.pack }],
        ['#pack-menu .menu-item', { role: 'option', selected: true }],
      ],
    },
    {
      state: 'launch, total unknown',
      step: async (p) => {
        await p.page.keyboard.press('Escape');
        await p.page.click('#play');
      },
      rows: [['#progress', { role: 'progressbar', name: ru.stages.account, value: undefined }]],
    },
    {
      state: 'launch, downloading',
      step: (p) => p.emit('progress', { stage: 'libraries', done: 3 * MIB, total: 4 * MIB, detail: '' }),
      rows: [['#progress', { name: ru.stages.libraries, value: 75 }]],
    },
    {
      state: 'settings',
      step: run('page.js', 'showPage', 'settings'),
      axe: true,
      rows: [
        ['.rail-item[data-page="settings"]', { current: 'page' }],
        ['.rail-item[data-page="play"]', { current: undefined }],
        ['#memory', { role: 'slider', name: ru.settings.memory }],
        ['#color-mode', { role: 'group', name: ru.settings.color }],
        ['#color-mode [data-mode="dynamic"]', { role: 'button', pressed: 'true' }],
        ['#color-mode [data-mode="manual"]', { pressed: 'false' }],
        ['#after-launch', { name: ru.settings.afterLaunch }],
        ['#after-launch [data-mode="close"]', { pressed: 'true' }],
        ['#after-launch [data-mode="keep"]', { pressed: 'false' }],
        ['#java-path', { invalid: 'true', name: ru.settings.java }],
        ['#jvm-args', { name: ru.settings.jvmArgs, description: ru.settings.jvmArgsSupport }],
        ['#backend-url', { name: ru.settings.server, description: ru.auth.serverHint }],
        ['#open-game', { role: 'button', name: ru.settings.openGame }],
        ['#open-logs', { role: 'button', name: ru.settings.openLogs }],
        ['#changelog-list', { ignored: true }],
      ],
    },
    {
      state: 'own colour',
      step: async (p) => {
        await p.page.click('#color-mode [data-mode="manual"]');
        await p.page.waitForSelector('#hue-item:not([hidden])');
      },
      rows: [
        ['#hue', { role: 'slider', name: ru.settings.hue }],
        ['#color-mode [data-mode="manual"]', { pressed: 'true' }],
        ['#color-mode [data-mode="dynamic"]', { pressed: 'false' }],
      ],
    },
    {
      state: 'account',
      step: run('page.js', 'showPage', 'account'),
      axe: true,
      rows: [
        ['#skin-view', { role: 'image', name: ru.account.skin }],
        ['.stage-drop', { ignored: true }],
        ['.profile-head canvas', { ignored: true }],
        ['#skin-model', { role: 'group', name: ru.account.model }],
        ['#skin-model [data-slim="0"]', { pressed: 'true' }],
        ['#skin-model [data-slim="1"]', { pressed: 'false' }],
        ['#skin-upload', { name: ru.account.upload }],
        ['#change-password', { name: `${ru.account.changePassword} ${ru.account.changePasswordHint}` }],
      ],
    },
    {
      state: 'password dialog',
      step: click('#change-password'),
      rows: [['#password-dialog', { role: 'dialog', name: ru.account.changePassword }]],
    },
    {
      state: 'changelog',
      step: async (p) => {
        await p.page.evaluate(() => document.getElementById('password-dialog').close());
        await p.run('settings.js', 'showChangelog');
      },
      axe: true,
      rows: [
        ['#changelog-dialog', { role: 'dialog', name: ru.changelog.title }],
        ['#changelog-list', { role: 'region', name: ru.changelog.title, focusable: true }],
      ],
    },
  ]);
  await h.close();
});
