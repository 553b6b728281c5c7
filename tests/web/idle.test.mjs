// A launcher left open on the home page comes to rest: the motion that marks a change runs a few times and
// stops, and the restart tick writes the page only when a shown text changes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withBrowser, openPage, value, ACCOUNT, PACK, serverStatus as status } from './harness.mjs';
import { encodePng, solid } from './images.mjs';

let server;
let browser;
withBrowser((s, b) => {
  server = s;
  browser = b;
});

const T0 = Date.UTC(2026, 9, 6, 1, 0, 0);
// The page's clock is paused at T0 + 1 s and moved 1 s further once the home page shows.
const NOW = (T0 + 2000) / 1000;
const BASE = '/hml/';
const SHOT = 'screenshots/idle.png';

// The home page as a player leaves it: signed in, a picture in the hero, the server (offline at first, so that
// the test sees it turn live).
async function home() {
  const picture = encodePng(96, 54, solid(96, 54, [40, 90, 200]));
  server.files.set(BASE + encodeURIComponent(SHOT), { type: 'image/png', body: picture });
  const h = await openPage(browser, server, {
    answers: {
      account: value(ACCOUNT),
      packs: value({ packs: [PACK], selected: 'main' }),
      server_status: value([status({ online: false })]),
      gallery: value([SHOT]),
    },
    clock: { time: T0 },
    schemeBase: server.origin + BASE,
  });
  await h.waitForView('main');
  await h.page.waitForFunction(() => document.querySelector('#hero').classList.contains('has-image'));
  await h.page.clock.runFor(1000); // the page's colours fade to the picture's
  // Style animations follow the real clock, not the fake one: the document's timeline runs 50 times faster.
  const cdp = await h.context.newCDPSession(h.page);
  await cdp.send('Animation.enable');
  await cdp.send('Animation.setPlaybackRate', { playbackRate: 50 });
  return h;
}

// Draws a status list as a poll would and answers every animation of the document at once: what it animates,
// on which element, how often, and whether it runs.
const draw = (h, list) => h.page.evaluate(async (l) => {
  if (l) {
    (await import('./page.js')).state.servers = l;
    (await import('./servers.js')).showServer();
  }
  return document.getAnimations().map((a) => {
    const target = a.effect?.target;
    const classes = target?.getAttribute('class');
    const where = target?.id ? `#${target.id}` : `${target?.tagName?.toLowerCase()}${classes ? `.${classes}` : ''}`;
    return {
      name: a.animationName ?? `transition:${a.transitionProperty}`,
      on: `${target?.closest('[id]')?.id ?? ''} ${where}${a.effect?.pseudoElement ?? ''}`,
      iterations: String(a.effect?.getComputedTiming().iterations),
      state: a.playState,
    };
  });
}, list);

// Waits for the motion to run out (playwright's own limit ends a motion that never does), then answers what
// still runs.
async function atRest(h) {
  await h.page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'))
    .catch(() => {});
  return (await draw(h, null)).filter((a) => a.state === 'running');
}

const PULSE = 'server-state i::after';
const BADGE = 'server-restart svg.shape';

test('the idle home page comes to rest; a new status, an announced and an urgent restart move it again', async () => {
  const h = await home();
  assert.deepEqual(await atRest(h), [], 'the page comes to rest after it opens');
  const steps = [
    ['live', [status()], PULSE],
    ['restart announced', [status({ nextRestart: NOW + 3600 })], BADGE],
    ['restart open', [status({ nextRestart: NOW + 240 })], null],
    ['restart urgent', [status({ nextRestart: NOW + 50 })], BADGE],
    ['offline', [status({ online: false })], null],
    ['live again', [status()], PULSE],
  ];
  for (const [name, list, moves] of steps) {
    const now = await draw(h, list);
    assert.deepEqual(now.filter((a) => a.iterations === 'Infinity'), [], `${name}: no endless animation`);
    if (moves) assert.ok(now.some((a) => a.on === moves && a.state === 'running'), `${name}: ${moves} moves`);
    assert.deepEqual(await atRest(h), [], `${name}: the page comes to rest`);
  }
  // Kept open while the game runs.
  await h.run('launch.js', 'setLaunch', 'running');
  assert.deepEqual(await atRest(h), [], 'a running game');
  assert.deepEqual(h.errors, []);
  await h.close();
});

test('the restart tick writes the page only when a shown text changes; nothing asks for frames at rest', async () => {
  const h = await home();
  await draw(h, [status()]);
  const writes = () => h.page.evaluate(() => {
    window.__writes = [];
    new MutationObserver((records) => {
      for (const r of records) {
        const el = r.target.nodeType === Node.ELEMENT_NODE ? r.target : r.target.parentElement;
        window.__writes.push(`${el.className || el.tagName}:${r.type}${r.attributeName ? `:${r.attributeName}` : ''}`);
      }
    }).observe(document.querySelector('#server'), { subtree: true, childList: true, characterData: true,
      attributes: true });
    // A drawing loop (the figures, the theme fade) asks for frames.
    window.__frames = 0;
    const frame = window.requestAnimationFrame;
    window.requestAnimationFrame = (callback) => {
      window.__frames++;
      return frame.call(window, callback);
    };
  });
  const seen = () => h.page.evaluate(() => window.__writes.splice(0));
  const frames = () => h.page.evaluate(() => window.__frames);

  // No restart: the hidden card stays as it is; the closed pill shows the same time of day at every tick.
  await writes();
  await h.page.clock.runFor(3000);
  assert.deepEqual(await seen(), [], 'no restart');
  await draw(h, [status({ nextRestart: NOW + 3600 })]);
  await seen();
  await h.page.clock.runFor(3000);
  assert.deepEqual(await seen(), [], 'the closed pill');
  assert.equal(await frames(), 0, 'no frame asked for at rest');
  await h.run('skin3d.js', 'wake');
  assert.ok(await frames() > 0, 'a woken figure asks for a frame');

  // The open card: each tick moves the countdown and the bar; the title stays as written.
  await draw(h, [status({ nextRestart: NOW + 6 + 240 })]);
  await seen();
  await h.page.clock.runFor(3000);
  assert.deepEqual(await seen(), Array(3).fill(['restart open:attributes:style', 'restart-time:childList']).flat());
  assert.equal(await h.page.evaluate(() => document.querySelector('.restart-time').textContent), '3:57');
  assert.deepEqual(h.errors, []);
  await h.close();
});
