// At the window's minimum size (860 × 580) every view and state keeps its texts and controls whole and in view,
// without the player scrolling.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { withBrowser, openPage, value, ACCOUNT, STARTUP, SETTINGS } from './harness.mjs';
import { paintedSkin } from './images.mjs';
import { ru } from '../../web/strings.js';

let server;
let browser;
withBrowser((s, b) => {
  server = s;
  browser = b;
});

const SMALLEST = { width: 860, height: 580 };
const MIB = 1048576;
const LONGEST_ERROR = Object.values(ru.errors).reduce((a, b) => (b.length > a.length ? b : a));
const EMAIL = 'konstantin.konstantinopolsky@example.org';

const pack = (id, name, extra = {}) => ({
  id, name, description: null, game: { minecraft: '1.21.1', neoforge: '21.1.77', java: 21 }, version: '1', mods: 112,
  size: 900 * MIB, icon: null, installed: true, dir: `/home/player/.local/share/hollowmere/instances/${id}`, ...extra,
});
const ONE = [pack('main', 'Hollowmere', { installed: false })];
const TWO = [...ONE, pack('lite', 'Лайт', { game: null, mods: 9 })];
const MANY = Array.from({ length: 9 }, (_, i) => pack(`p${i}`, `Сборка ${i + 1}`, { installed: i > 0 }));
const players = Array.from({ length: 14 }, (_, i) => `Player_${i}`);
const soon = Math.floor(Date.now() / 1000) + 200;
const SERVER = { id: 'main', online: true, players, count: 31, max: 100, nextRestart: soon };

// Runs in the page: what is cut, out of the window or in need of scrolling. Texts are the elements with a text
// of their own and the controls; each must lie inside the window and inside every ancestor that clips it, and
// must not be cut itself. Lists meant to scroll (the pack menu, the changelog) may scroll.
function layoutProblems() {
  const MAY_SCROLL = '.menu, .changelog';
  const out = [];
  const slack = 0.5;
  const name = (el) => (el.id ? `#${el.id}` : [el.tagName.toLowerCase(), ...el.classList].join('.'));
  const label = (el) => `${name(el)} "${(el.textContent ?? '').trim().replace(/\s+/g, ' ').slice(0, 32)}"`;
  const seen = (el) => el.getClientRects().length > 0
    && el.checkVisibility({ opacityProperty: true, visibilityProperty: true });
  const clips = (style) => style.overflowX !== 'visible' || style.overflowY !== 'visible';
  const outside = (r, box) => r.left < box.left - slack || r.top < box.top - slack
    || r.right > box.right + slack || r.bottom > box.bottom + slack;
  const contentBox = (el) => {
    const r = el.getBoundingClientRect();
    const left = r.left + el.clientLeft;
    const top = r.top + el.clientTop;
    return { left, top, right: left + el.clientWidth, bottom: top + el.clientHeight };
  };
  const view = { left: 0, top: 0, right: innerWidth, bottom: innerHeight };
  for (const el of document.querySelectorAll('body *')) {
    if (!seen(el)) continue;
    const style = getComputedStyle(el);
    if (/auto|scroll/.test(style.overflowY + style.overflowX) && !el.matches(MAY_SCROLL)
      && (el.scrollHeight > el.clientHeight || el.scrollWidth > el.clientWidth)) {
      out.push(`${name(el)} scrolls (${el.scrollHeight} > ${el.clientHeight})`);
    }
    const own = [...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim() !== '');
    if (!own && !el.matches('button, input')) continue;
    // Inside a list that may scroll, the list itself must be in view.
    const list = el.parentElement.closest(MAY_SCROLL) ?? el;
    const r = list.getBoundingClientRect();
    if (r.width === 0 || r.height === 0) continue;
    if (outside(r, view)) out.push(`${label(el)} out of the window`);
    // A path of the player's machine may be of any length: it is cut with an ellipsis and carries itself as title.
    const path = el.matches('.path') && el.title === el.textContent;
    if (style.display !== 'inline' && !el.matches('input, .icon') && !path
      && (clips(style) || style.textOverflow === 'ellipsis')) {
      // scrollWidth is rounded, and an ellipsis shows for less than a pixel too: compare the text's own width.
      const text = document.createRange();
      text.selectNodeContents(el);
      const width = text.getBoundingClientRect().width;
      const room = el.getBoundingClientRect().width - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight)
        - parseFloat(style.borderLeftWidth) - parseFloat(style.borderRightWidth);
      if (el.scrollWidth > el.clientWidth || width > room + 0.01) {
        out.push(`${label(el)} cut (${Math.max(width, el.scrollWidth).toFixed(1)} > ${room.toFixed(1)})`);
      }
    }
    for (let up = list.parentElement; up && up !== document.body; up = up.parentElement) {
      if (clips(getComputedStyle(up)) && outside(r, contentBox(up))) {
        out.push(`${label(el)} cut by ${name(up)}`);
        break;
      }
    }
  }
  return out;
}

// The page's zoom under the desktop's text scaling: 1.25 is "Large text", where the window keeps 860 × 580 page
// pixels by growing to 1.25 times its smallest size. Chromium's device scale stands in for the web view's zoom.
const ZOOMS = [1, 1.25];

async function zoomTo(h, zoom) {
  h.cdp ??= await h.context.newCDPSession(h.page);
  await h.cdp.send('Emulation.setDeviceMetricsOverride', { ...SMALLEST, deviceScaleFactor: zoom, mobile: false });
  await h.page.waitForFunction((z) => devicePixelRatio === z && innerWidth === 860 && innerHeight === 580, zoom);
  h.zoom = zoom;
}

// Collects the problems of one state at each zoom, starting with the one the last state ended at; `shown` names
// what the state must show, so that none passes by showing less. HML_SHOTS names a folder for a screenshot of each.
async function check(h, state, problems, shown = []) {
  const first = h.zoom ?? 1;
  for (const zoom of [first, ...ZOOMS.filter((z) => z !== first)]) {
    if (zoom !== first) await zoomTo(h, zoom);
    const name = zoom === 1 ? state : `${state} at ${zoom}`;
    // Reduced motion makes every animation short and finite: measure once they have ended.
    await h.page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'));
    if (process.env.HML_SHOTS) {
      await h.page.screenshot({ path: path.join(process.env.HML_SHOTS, `smallest-${name}.png`) });
    }
    for (const selector of shown) {
      if (!(await h.page.isVisible(selector))) problems.push(`${name}: ${selector} not shown`);
    }
    for (const p of await h.page.evaluate(layoutProblems)) problems.push(`${name}: ${p}`);
  }
}

test('the sign-in panels and their dialogs fit the smallest window, online and offline, with the longest errors',
  async () => {
    const h = await openPage(browser, server, {
      viewport: SMALLEST,
      reducedMotion: 'reduce',
      answers: { backend_config: value({ allowRegister: true, googleClientId: 'id' }) },
    });
    await h.waitForView('auth');
    const problems = [];
    for (const offline of [false, true]) {
      await h.page.evaluate(async (off) => {
        const [{ state }, signin] = await Promise.all([import('./page.js'), import('./signin.js')]);
        if (off) state.config = null;
        signin.applyConfig();
      }, offline);
      for (const panel of ['login', 'register', 'register-code', 'reset', 'reset-code']) {
        for (const message of [null, LONGEST_ERROR]) {
          await h.page.evaluate(async ([name, message, email]) => {
            const [page, signin, { ru, format }] = await Promise.all(
              [import('./page.js'), import('./signin.js'), import('./strings.js')]);
            signin.showPanel(name);
            const form = document.getElementById(`panel-${name}`);
            const hint = form.querySelector('.code-hint');
            if (hint) {
              hint.textContent = format(name === 'reset-code' ? ru.auth.resetCodeHint : ru.auth.codeHint, { email });
              signin.startResendCountdown();
            }
            page.showFormError(form, message);
          }, [panel, message, EMAIL]);
          const shown = [`#panel-${panel} button[type=submit]`, ...(offline ? ['#offline'] : []),
            ...(message ? [`#panel-${panel} .form-error`] : [])];
          await check(h, `${panel}${offline ? ' offline' : ''}${message ? ' with an error' : ''}`, problems, shown);
        }
      }
    }
    // Offline, the card stays clear of the server button in its corner and the banner keeps to one line.
    const banner = await h.page.evaluate(() => {
      const text = document.querySelector('#offline .banner-text').getBoundingClientRect().height;
      return {
        clear: document.querySelector('.auth-card').getBoundingClientRect().right
          <= document.querySelector('#open-server').getBoundingClientRect().left,
        lines: Math.round(text / parseFloat(getComputedStyle(document.body).lineHeight)),
      };
    });
    if (!banner.clear) problems.push('offline: the card runs under the server button');
    if (banner.lines !== 1) problems.push(`offline: the banner takes ${banner.lines} lines`);
    await h.page.evaluate(async () => (await import('./signin.js')).showPanel('login'));
    await h.page.click('#open-server');
    await check(h, 'address dialog', problems, ['#server-dialog']);
    await h.page.evaluate(async (message) => {
      const page = await import('./page.js');
      document.querySelector('#server-dialog').close();
      const dialog = document.querySelector('#nick-dialog');
      dialog.showModal();
      page.showFormError(dialog.querySelector('form'), message);
    }, LONGEST_ERROR);
    await check(h, 'nick dialog', problems, ['#nick-dialog .form-error']);
    assert.deepEqual(problems, []);
    assert.deepEqual(h.errors, []);
    await h.close();
  });

test('home, account, settings, dialogs and the update view fit the smallest window', async () => {
  const h = await openPage(browser, server, {
    viewport: SMALLEST,
    reducedMotion: 'reduce',
    answers: {
      startup: value({ ...STARTUP, settings: {
        ...SETTINGS, colorMode: 'manual', javaPath: '/opt/java/bin/java', backendUrl: 'https://other.example.org',
      } }),
      account: value(ACCOUNT),
      packs: value({ packs: TWO, selected: 'main' }),
      server_status: value([SERVER]),
      java_info: value(null),
      reset_start: value(null),
    },
  });
  await h.waitForView('main');
  await h.page.waitForSelector('#server-faces .face');
  const problems = [];
  const packs = (list, selected) => h.page.evaluate(async ([list, selected]) => {
    const [{ state }, launch] = await Promise.all([import('./page.js'), import('./launch.js')]);
    state.packs = list;
    state.pack = selected;
    launch.showPack();
  }, [list, selected]);

  const firstRun = `#launch-detail:text-is("${ru.play.firstRun}")`;
  await check(h, 'home with two packs', problems, ['#pack-picker', firstRun, '#server-restart']);
  await packs(ONE, 'main');
  await check(h, 'home with one pack', problems, [firstRun]);
  await packs(MANY, 'p0');
  await h.page.click('#pack-button');
  await check(h, 'home with many packs', problems, ['#pack-menu', firstRun]);
  await h.page.keyboard.press('Escape');
  await h.page.evaluate(async (total) => {
    const launch = await import('./launch.js');
    launch.setLaunch('working');
    launch.onProgress({ stage: 'minecraft', done: total / 3, total, detail: '' });
  }, 900 * MIB);
  await check(h, 'installing', problems, ['#progress', '#launch-detail']);
  await h.emit('game', { running: true, code: null, stopped: false });
  await check(h, 'running', problems, ['#stop', '#launch-detail']);
  await h.emit('game', { running: false, code: 0, stopped: true });

  await h.page.click('.rail-item[data-page=account]');
  await h.page.setInputFiles('#skin-file', { name: 'skin.png', mimeType: 'image/png', buffer: paintedSkin('dark') });
  await h.page.waitForSelector('#skin-pending:not([hidden])');
  await check(h, 'account with a try-on', problems, ['#skin-apply']);
  await h.page.click('#skin-cancel');
  await check(h, 'account', problems, ['.stage-hint']);
  await h.page.click('#change-password');
  await h.page.evaluate(async (message) => (await import('./page.js')).showFormError(
    document.querySelector('#password-start'), message), LONGEST_ERROR);
  await check(h, 'password dialog', problems, ['#password-start .form-error']);
  await h.page.click('#password-start button[type=submit]');
  await h.page.waitForSelector('#password-confirm:not([hidden])');
  await h.page.evaluate(async (message) => (await import('./page.js')).showFormError(
    document.querySelector('#password-confirm'), message), LONGEST_ERROR);
  await check(h, 'password code dialog', problems, ['#password-confirm .form-error']);
  await h.page.keyboard.press('Escape');

  await h.page.click('.rail-item[data-page=settings]');
  await h.page.waitForFunction(() => document.querySelector('#java-support').textContent !== '');
  const invalid = `#java-support:text-is("${ru.settings.javaInvalid}")`;
  await check(h, 'settings', problems, ['#hue-item', '#backend-reset', invalid]);
  await h.page.click('#show-changelog');
  await check(h, 'changelog', problems, ['#changelog-dialog']);
  await h.page.keyboard.press('Escape');
  await h.page.evaluate(async (message) => (await import('./page.js')).snack(message, { label: 'Логи', run() {} }),
    ru.update.failed);
  await check(h, 'snackbar', problems, ['#snackbar button']);

  await h.page.evaluate(async () => {
    const [page, { ru, format }] = await Promise.all([import('./page.js'), import('./strings.js')]);
    document.querySelector('#update-detail').textContent = format(ru.update.detail, { version: '0.2.4' });
    page.show('updating');
  });
  await check(h, 'updating', problems, ['#update-detail']);
  assert.deepEqual(problems, []);
  assert.deepEqual(h.errors, []);
  await h.close();
});
