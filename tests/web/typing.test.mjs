// Typing and reading: codes pasted from an e-mail, refused fields under the focus, long names and addresses, the
// pack menu and Play by keyboard, and the contrast of texts over a bright home picture.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withBrowser, openPage, value, pending, ACCOUNT, STARTUP, SETTINGS } from './harness.mjs';
import { encodePng, solid } from './images.mjs';

let server;
let browser;
withBrowser((s, b) => {
  server = s;
  browser = b;
});

const MIB = 1048576;
const pack = (id, name, game) => ({
  id, name, description: null, game, version: '1', mods: 12, size: MIB, icon: null, installed: true, dir: `/g/${id}`,
});
const PACKS = value({
  packs: [
    pack('main', 'Hollowmere', { minecraft: '1.21.1', neoforge: '21.1.77', java: 21 }),
    pack('lite', 'Лайт', null),
  ],
  selected: 'main',
});
const OFF = { ...STARTUP, settings: { ...SETTINGS, colorMode: 'off' } };
// The longest legal nick in the widest letter, and addresses of the lengths that ran out of their boxes.
const LONG_NICK = 'W'.repeat(16);
const LONG_EMAIL = `${'a'.repeat(108)}@example.org`;
const EMAIL_51 = 'maksim.mamontov.moskovskiy.workmail@dom.mwmedia.com';

// Transitions last 1 ms, so colours are read as they end.
const open = (answers, options = {}) => openPage(browser, server, { reducedMotion: 'reduce', ...options, answers });
const signedIn = (answers = {}, options = {}) => open({ account: value(ACCOUNT), packs: PACKS, ...answers }, options);

// The three code fields: the two sign-in panels and the password dialog's second form. Each names the command
// its form sends and whether the form also asks for a new password.
const CODE_FIELDS = [
  { panel: 'register-code', cmd: 'register_confirm' },
  { panel: 'reset-code', cmd: 'reset_confirm', password: true },
  { dialog: true, cmd: 'reset_confirm', password: true },
];
const CODE_ANSWERS = { register_confirm: pending(), reset_confirm: pending() };

// Shows the form of a code field, on the page `h` when it fits (a sign-in panel needs the signed-out page, the
// dialog a signed-in one), else on a new page; gives the page and the form's selector.
async function showCodeForm(h, f) {
  if (f.dialog) {
    await h?.close();
    h = await signedIn(CODE_ANSWERS);
    await h.waitForView('main');
    await h.page.evaluate(async () => {
      (await import('./page.js')).showPage('account');
      document.getElementById('change-password').click();
      document.getElementById('password-start').hidden = true;
      document.getElementById('password-confirm').hidden = false;
    });
    return { h, form: '#password-confirm' };
  }
  h ??= await open(CODE_ANSWERS);
  await h.waitForView('auth');
  await h.run('signin.js', 'showPanel', f.panel);
  return { h, form: `#panel-${f.panel}` };
}

const codesSent = async (h, cmd) => (await h.calls()).filter((call) => call.cmd === cmd).map((call) => call.args.code);

test('code fields keep the digits of a code typed or pasted with spaces, dashes or a line break', async () => {
  const cases = [
    { how: 'paste', text: ' 123456' },
    { how: 'paste', text: '123 456\n' },
    { how: 'paste', text: '\t12-34-56 \r\n' },
    { how: 'paste', text: '1234567' },
    { how: 'type', text: ' 123-456' },
  ];
  // Every case on one field; the other two share its handling, so one pasted code shows that they have it.
  let h = null;
  for (const [index, f] of CODE_FIELDS.entries()) {
    let form;
    ({ h, form } = await showCodeForm(h, f));
    await h.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.origin });
    const input = `${form} input[name="code"]`;
    for (const c of index === 0 ? cases : cases.slice(0, 1)) {
      await h.page.fill(input, '');
      await h.page.focus(input);
      if (c.how === 'type') await h.page.keyboard.type(c.text);
      else {
        await h.page.evaluate((t) => navigator.clipboard.writeText(t), c.text);
        await h.page.keyboard.press('Control+V');
      }
      assert.equal(await h.page.inputValue(input), '123456', `${form} ${JSON.stringify(c)}`);
    }
    if (f.password) await h.page.fill(`${form} input[name="password"]`, 'new-password');
    await h.page.click(`${form} button[type="submit"]`);
    assert.deepEqual((await codesSent(h, f.cmd)).at(-1), '123456', form);
  }
  assert.deepEqual(h.errors, []);
  await h.close();
});

test('Enter in a code field sends its form once, with the code', async () => {
  let h = null;
  const sent = {};
  for (const f of CODE_FIELDS) {
    let form;
    ({ h, form } = await showCodeForm(h, f));
    const before = (await codesSent(h, f.cmd)).length;
    if (f.password) await h.page.fill(`${form} input[name="password"]`, 'new-password');
    await h.page.focus(`${form} input[name="code"]`);
    await h.page.keyboard.type('654321');
    await h.page.keyboard.press('Enter');
    sent[form] = (await codesSent(h, f.cmd)).slice(before);
  }
  assert.deepEqual(sent, { '#panel-register-code': ['654321'], '#panel-reset-code': ['654321'],
    '#password-confirm': ['654321'] });
  assert.deepEqual(h.errors, []);
  await h.close();
});

test('a refused field keeps its line, label, support and icon in the error colour while it has the focus', async () => {
  const cases = [
    { panel: 'login', values: {}, focused: 'login' },
    { panel: 'register', values: { name: 'Steve', email: 'a@b.c', password: 'short' }, focused: 'password' },
    { panel: 'reset-code', values: { code: '12345', password: 'long-enough' }, focused: 'code' },
  ];
  const h = await open({});
  await h.waitForView('auth');
  for (const c of cases) {
    await h.run('signin.js', 'showPanel', c.panel);
    for (const [name, text] of Object.entries(c.values)) await h.page.fill(`#panel-${c.panel} [name="${name}"]`, text);
    await h.page.click(`#panel-${c.panel} button[type="submit"]`);
    // Colours are read once the focus and mark transitions have run.
    await h.page.waitForFunction(
      () => document.activeElement.closest('.field')?.getAnimations({ subtree: true }).length === 0);
    const colours = await h.page.evaluate(() => {
      const input = document.activeElement;
      const box = input.closest('.field');
      const probe = document.createElement('span');
      probe.style.color = 'var(--error)';
      box.append(probe);
      const error = getComputedStyle(probe).color;
      probe.remove();
      const colour = (selector) => {
        const el = box.querySelector(selector);
        return el ? getComputedStyle(el).color : error;
      };
      return {
        name: input.name,
        invalid: box.classList.contains('invalid'),
        line: getComputedStyle(input).boxShadow.includes(error),
        label: colour('.label') === error,
        support: colour('.support') === error,
        icon: colour('.icon') === error,
      };
    });
    assert.deepEqual(colours, { name: c.focused, invalid: true, line: true, label: true, support: true, icon: true },
      c.panel);
  }
  await h.close();
});

// Runs in the page: how far the text of `selector` reaches past the right edge of the content box of `box`.
function overhang([selector, box]) {
  const el = document.querySelector(selector);
  const range = document.createRange();
  range.selectNodeContents(el);
  const holder = el.closest(box);
  const right = holder.getBoundingClientRect().left + holder.clientLeft + holder.clientWidth
    - parseFloat(getComputedStyle(holder).paddingRight);
  return Math.max(0, Math.round(range.getBoundingClientRect().right - right));
}

test('long e-mail addresses wrap inside the sign-in card and the password dialog', async () => {
  const cases = [
    { start: 'register_start', panel: 'register', values: { name: 'Steve', email: LONG_EMAIL, password: '12345678' } },
    { start: 'reset_start', panel: 'reset', values: { email: LONG_EMAIL } },
  ];
  const h = await open({ register_start: value(null), reset_start: value(null) });
  await h.waitForView('auth');
  for (const c of cases) {
    await h.run('signin.js', 'showPanel', c.panel);
    for (const [name, text] of Object.entries(c.values)) await h.page.fill(`#panel-${c.panel} [name="${name}"]`, text);
    await h.page.click(`#panel-${c.panel} button[type="submit"]`);
    const hint = `#panel-${c.panel}-code .code-hint`;
    await h.page.waitForFunction((s) => document.querySelector(s).offsetParent !== null, hint);
    assert.equal(await h.page.evaluate(overhang, [hint, '.auth-card']), 0, hint);
  }
  await h.close();

  const account = await signedIn({ account: value({ ...ACCOUNT, email: EMAIL_51 }) });
  await account.waitForView('main');
  await account.page.evaluate(async () => {
    (await import('./page.js')).showPage('account');
    document.getElementById('change-password').click();
  });
  assert.equal(await account.page.evaluate(overhang, ['#password-hint', 'dialog']), 0, '#password-hint');
  await account.close();
});

test('the account page gives a cut name or address its whole value as a title', async () => {
  const h = await signedIn({ account: value({ ...ACCOUNT, name: LONG_NICK, email: `${'b'.repeat(50)}@example.org` }) });
  await h.waitForView('main');
  await h.run('page.js', 'showPage', 'account');
  for (const id of ['account-name', 'account-email']) {
    const shown = await h.page.evaluate((i) => {
      const el = document.getElementById(i);
      return { cut: el.scrollWidth > el.clientWidth, whole: el.title === el.textContent && el.title !== '' };
    }, id);
    assert.deepEqual(shown, { cut: true, whole: true }, id);
  }
  await h.close();
});

test('the pack menu and Play work by keyboard and never leave the focus on nothing', async () => {
  const h = await signedIn({ play: pending(), save_settings: value({ ...SETTINGS, pack: 'lite' }) });
  await h.waitForView('main');
  await h.page.focus('#pack-button');
  const where = () => h.page.evaluate(() => {
    const el = document.activeElement;
    return {
      open: !document.getElementById('pack-menu').hidden,
      focus: el?.id
        || (el?.classList.contains('menu-item') ? `option ${[...el.parentNode.children].indexOf(el)}` : el?.tagName),
    };
  });
  const steps = [
    { key: 'Enter', open: true, focus: 'option 0' },
    { key: 'ArrowDown', open: true, focus: 'option 1' },
    { key: 'ArrowDown', open: true, focus: 'option 1' },
    { key: 'ArrowUp', open: true, focus: 'option 0' },
    { key: 'Escape', open: false, focus: 'pack-button' },
    { key: 'Enter', open: true, focus: 'option 0' },
    { key: 'ArrowDown', open: true, focus: 'option 1' },
    { key: 'Enter', open: false, focus: 'pack-button', chosen: 'Лайт' },
    { key: 'Enter', open: true, focus: 'option 1' },
    { key: 'Tab', open: false, focus: 'play' },
  ];
  for (const s of steps) {
    await h.page.keyboard.press(s.key);
    assert.deepEqual(await where(), { open: s.open, focus: s.focus }, JSON.stringify(s));
    if (s.chosen) {
      await h.page.waitForFunction((name) => document.getElementById('pack-name').textContent === name, s.chosen);
    }
  }

  // Play hides itself: the focus waits for the button that the next state shows.
  await h.page.keyboard.press('Enter');
  await h.page.waitForFunction(() => document.getElementById('launch').dataset.state === 'working');
  await h.emit('game', { running: true, code: null, stopped: false });
  assert.equal((await where()).focus, 'stop');
  await h.page.keyboard.press('Enter');
  await h.emit('game', { running: false, code: 0, stopped: true });
  assert.equal((await where()).focus, 'play');
  assert.deepEqual(h.errors, []);
  await h.close();
});

// WCAG 2 contrast of two sRGB colours.
const luminance = (rgb) => {
  const [r, g, b] = rgb.map((v) => {
    const c = v / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
};
const contrast = (a, b) => {
  const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p);
  return (x + 0.05) / (y + 0.05);
};
const over = ([r, g, b], alpha, bg) => [r, g, b].map((v, i) => v * alpha + bg[i] * (1 - alpha));
const rgba = (css) => {
  const [r, g, b, a = 1] = css.match(/[\d.]+/g).map(Number);
  return { rgb: [r, g, b], alpha: a };
};

// Each line of each hero text, with its colour and the opacity it is painted with; then the texts turn invisible,
// so that a screenshot shows what lies behind them.
function heroTexts() {
  const out = [];
  for (const el of document.querySelectorAll('#hero .hero-text *')) {
    const own = [...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim() !== '');
    if (!own || el.classList.contains('icon') || !el.checkVisibility()) continue;
    let opacity = 1;
    for (let e = el; e; e = e.parentElement) opacity *= Number(getComputedStyle(e).opacity);
    const range = document.createRange();
    range.selectNodeContents(el);
    for (const r of range.getClientRects()) {
      out.push({ text: el.textContent.trim(), colour: getComputedStyle(el).color, opacity,
        box: [r.left, r.top, r.width, r.height].map(Math.round) });
    }
  }
  const style = document.createElement('style');
  style.id = 'no-hero-text';
  style.textContent = '#hero .hero-text, #hero .hero-text * { color: transparent !important; }';
  document.head.append(style);
  return out;
}

// The brightest pixel of a screenshot within each box (the worst background of that text).
async function brightest(h, boxes) {
  const x = Math.min(...boxes.map((b) => b[0]));
  const y = Math.min(...boxes.map((b) => b[1]));
  const clip = { x, y, width: Math.max(...boxes.map((b) => b[0] + b[2])) - x,
    height: Math.max(...boxes.map((b) => b[1] + b[3])) - y };
  const png = (await h.page.screenshot({ clip })).toString('base64');
  const local = boxes.map(([bx, by, w, hh]) => [bx - x, by - y, w, hh]);
  return h.page.evaluate(async ([data, list]) => {
    const image = new Image();
    image.src = `data:image/png;base64,${data}`;
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = image.width;
    canvas.height = image.height;
    const ctx = canvas.getContext('2d');
    ctx.drawImage(image, 0, 0);
    return list.map(([x, y, w, hh]) => {
      const px = ctx.getImageData(x, y, Math.max(1, w), Math.max(1, hh)).data;
      let best = [0, 0, 0];
      for (let i = 0; i < px.length; i += 4) {
        if (px[i] + px[i + 1] + px[i + 2] > best[0] + best[1] + best[2]) best = [px[i], px[i + 1], px[i + 2]];
      }
      return best;
    });
  }, [png, local]);
}

test('texts keep 4.5:1 over a white picture and in the settings field; no dialog box takes Tab focus', async () => {
  server.files.set('/hml/white.png', { type: 'image/png', body: encodePng(64, 36, solid(64, 36, [255, 255, 255])) });
  const players = Array.from({ length: 14 }, (_, i) => `Player_${i}`);
  const soon = Math.floor(Date.now() / 1000) + 200;
  const live = { id: 'main', online: true, players, count: 31, max: 100, nextRestart: soon };
  // Each case makes the text block taller than the one before.
  const heroes = [
    { name: 'plain', set: async () => {} },
    { name: 'server block with the restart card', set: async (page) => {
      await page.answer('server_status', value([live]));
      await page.run('servers.js', 'loadStatus');
      await page.page.waitForSelector('#server-restart.open');
    } },
    { name: 'longest nick over the server block', set: (page) => page.run('account.js', 'setAccount',
      { ...ACCOUNT, name: LONG_NICK }) },
  ];
  const home = await signedIn({ startup: value(OFF), gallery: value(['white.png']) },
    { schemeBase: `${server.origin}/hml/` });
  await home.page.waitForSelector('#hero.has-image');
  for (const c of heroes) {
    const h = home;
    await c.set(h);
    // Faces pop in and the restart card grows: read the colours once they have come to rest.
    await h.page.waitForFunction(() => document.getElementById('hero').getAnimations({ subtree: true })
      .every((a) => a.playState !== 'running'));
    const texts = await h.page.evaluate(heroTexts);
    const backs = await brightest(h, texts.map((t) => t.box));
    const low = texts.map((t, i) => {
      const { rgb, alpha } = rgba(t.colour);
      return { text: t.text, ratio: Number(contrast(over(rgb, alpha * t.opacity, backs[i]), backs[i]).toFixed(2)) };
    }).filter((t) => t.ratio < 4.5);
    assert.ok(texts.some((t) => t.text === 'Привет,'), c.name);
    assert.deepEqual(low, [], c.name);
    await h.page.evaluate(() => document.getElementById('no-hero-text').remove());
  }
  await home.close();

  // The placeholder of the Java path over its field; a scrolling dialog (the desktop's text scaling) at the
  // smallest window.
  const h = await signedIn({}, { viewport: { width: 860, height: 580 } });
  await h.waitForView('main');
  await h.run('page.js', 'showPage', 'settings');
  const field = await h.page.evaluate(() => {
    const input = document.getElementById('java-path');
    const mark = getComputedStyle(input, '::placeholder');
    const back = getComputedStyle(input).backgroundColor;
    return { text: input.placeholder, colour: mark.color, opacity: mark.opacity, back };
  });
  const mark = rgba(field.colour);
  const back = rgba(field.back).rgb;
  const ratio = contrast(over(mark.rgb, mark.alpha * Number(field.opacity), back), back);
  assert.equal(field.text, 'Автоматически');
  assert.ok(ratio >= 4.5, `placeholder ${ratio.toFixed(2)}:1`);

  await h.page.evaluate(() => { document.documentElement.style.zoom = '1.5'; });
  await h.page.click('#show-changelog');
  const stops = [];
  for (let i = 0; i < 6; i++) {
    await h.page.keyboard.press('Tab');
    stops.push(await h.page.evaluate(() => document.activeElement.tagName));
  }
  assert.ok(await h.page.evaluate(() => {
    const box = document.getElementById('changelog-dialog');
    return box.scrollHeight > box.clientHeight;
  }), 'the dialog scrolls');
  assert.equal(stops.includes('DIALOG'), false, stops.join(' '));
  await h.page.evaluate(() => document.getElementById('changelog-dialog').focus());
  assert.equal(await h.page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle), 'none');
  assert.deepEqual(h.errors, []);
  await h.close();
});
