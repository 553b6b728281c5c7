// The server status block: polling and misses, the pill and faces, the restart pill and card, face pictures,
// the document's visibility and late replies, all on the fake clock.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withBrowser, openPage, value, error, pending, ACCOUNT, SETTINGS, PACK, serverStatus as status } from './harness.mjs';
import { paintedSkin } from './images.mjs';

let server;
let browser;
withBrowser((s, b) => {
  server = s;
  browser = b;
});

// Paused at T0 + 1000 when the page starts, so every 1 s tick falls on a whole second.
const T0 = Date.UTC(2026, 9, 6, 1, 0, 0);
const NOW = (T0 + 1000) / 1000;
const nicks = (n) => Array.from({ length: n }, (_, i) => `player${i + 1}`);

async function signedIn(answers = {}) {
  const h = await openPage(browser, server, {
    answers: { account: value(ACCOUNT), packs: value({ packs: [PACK], selected: 'main' }), ...answers },
    clock: { time: T0 },
  });
  await h.waitForView('main');
  return h;
}

const polls = async (h) => (await h.commands()).filter((c) => c === 'server_status').length;
const block = (h) => h.page.evaluate(() => {
  const pill = document.getElementById('server-state');
  const restart = document.getElementById('server-restart');
  return {
    shown: !document.getElementById('server').hidden,
    live: pill.classList.contains('live'),
    pill: pill.querySelector('span').textContent,
    faces: [...document.querySelectorAll('#server-faces .face')]
      .map((f) => (f.classList.contains('more') ? `${f.textContent}|${f.title}` : f.dataset.name)),
    restart: restart.hidden ? null : {
      open: restart.classList.contains('open'),
      urgent: restart.classList.contains('urgent'),
      left: restart.style.getPropertyValue('--left'),
      title: restart.querySelector('.restart-title').textContent,
      time: restart.querySelector('.restart-time').textContent,
    },
  };
});
// Lays a status list into the page state and draws it, as a poll would.
const draw = (h, list) => h.page.evaluate(async (l) => {
  (await import('./page.js')).state.servers = l;
  (await import('./servers.js')).showServer();
}, list);
// Starts one poll without waiting for its answer.
const poll = (h) => h.page.evaluate(async () => { (await import('./servers.js')).loadStatus(); });
const setVisibility = (h, state) => h.page.evaluate((s) => {
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => s });
  document.dispatchEvent(new Event('visibilitychange'));
}, state);

test('polls every 30 s; a shown server survives two empty replies and goes with the third', async () => {
  const h = await signedIn();
  assert.equal(await polls(h), 1, 'the sign-in polls at once');
  assert.equal((await block(h)).shown, false, 'a first empty reply shows nothing');

  await h.answer('server_status', value([status()]));
  await h.page.clock.runFor(29999);
  assert.equal(await polls(h), 1);
  await h.page.clock.runFor(1);
  assert.equal(await polls(h), 2);
  assert.equal((await block(h)).shown, true);

  await h.answer('server_status', [value([]), error('network'), value([])]);
  for (const shown of [true, true, false]) {
    await h.page.clock.runFor(30000);
    assert.equal((await block(h)).shown, shown);
  }
  assert.equal(await polls(h), 5);
  assert.deepEqual(await h.page.evaluate(async () => (await import('./page.js')).state.servers), []);

  // A good reply in between starts the count again.
  await h.answer('server_status', [value([status()]), value([]), value([]), value([status()]), value([])]);
  for (let i = 0; i < 5; i++) await h.page.clock.runFor(30000);
  assert.equal((await block(h)).shown, true);
  assert.deepEqual(h.errors, []);
  await h.close();
});

test('pill and faces as a table of statuses', async () => {
  const cases = [
    [status(), { live: true, pill: 'В сети: 2 из 50', faces: ['Alex', 'steve'] }],
    [status({ online: false, players: ['Alex'], count: 1, nextRestart: NOW + 100 }),
      { live: false, pill: 'Не в сети', faces: [] }],
    [status({ players: nicks(20), count: 20, max: 100 }),
      { live: true, pill: 'В сети: 20 из 100', faces: [...nicks(12), `+8|${nicks(20).slice(12).join(', ')}`] }],
    [status({ players: nicks(5), count: 15 }),
      { live: true, pill: 'В сети: 15 из 50', faces: [...nicks(5), '+10|Ещё 10'] }],
    [status({ players: [], count: 3 }), { live: true, pill: 'В сети: 3 из 50', faces: [] }],
    [status({ players: nicks(12), count: 12 }), { live: true, pill: 'В сети: 12 из 50', faces: nicks(12) }],
  ];
  const h = await signedIn();
  for (const [list, want] of cases) {
    await draw(h, [status({ id: 'other', online: false }), list]);
    const got = await block(h);
    assert.deepEqual({ live: got.live, pill: got.pill, faces: got.faces }, want, JSON.stringify(list));
    assert.equal(got.shown, true);
    if (!list.online) assert.equal(got.restart, null, 'an offline server shows no restart');
  }
  const letters = await h.page.evaluate(() => [...document.querySelectorAll('#server-faces .face:not(.more)')]
    .slice(0, 3).map((f) => [f.textContent, f.style.animationDelay]));
  assert.deepEqual(letters, [['P', '0ms'], ['P', '30ms'], ['P', '60ms']]);

  // A pack without a server hides the block.
  await draw(h, [status({ id: 'other' })]);
  assert.equal((await block(h)).shown, false);
  assert.deepEqual(h.errors, []);
  await h.close();
});

test('the same status does not redraw; a change in any keyed field does', async () => {
  const h = await signedIn({ server_status: value([status()]) });
  const mark = () => h.page.evaluate(() => { document.querySelector('#server-faces .face').marked = true; });
  const kept = () => h.page.evaluate(() => document.querySelector('#server-faces .face')?.marked === true);
  await mark();
  await h.page.clock.runFor(30000);
  assert.equal(await kept(), true, 'the same report leaves the faces alone');
  await draw(h, [status({ nextRestart: NOW + 5000 })]);
  assert.equal(await kept(), true, 'the restart time is not part of the key');
  for (const change of [{ count: 3 }, { max: 60 }, { players: ['Alex', 'Steve'] }, { online: false }]) {
    await draw(h, [status()]);
    await mark();
    await draw(h, [status(change)]);
    assert.equal(await kept(), false, JSON.stringify(change));
  }
  await h.close();
});

test('restart: pill with the time, card from 5:00, urgent from 60 s, gone at 0; the tick moves it', async () => {
  const at = NOW + 1000;
  const clock = new Intl.DateTimeFormat('ru-RU', { hour: '2-digit', minute: '2-digit' }).format(new Date(at * 1000));
  const h = await signedIn({ server_status: value([status({ nextRestart: at })]) });
  const restart = async () => (await block(h)).restart;
  const closed = { open: false, urgent: false, left: '1', title: `Перезапуск в ${clock}`, time: '' };
  assert.deepEqual(await restart(), closed);
  assert.match(clock, /^\d\d:\d\d$/);

  const steps = [
    [699, closed],
    [1, { open: true, urgent: false, left: '1.0000', title: 'Перезапуск сервера', time: '5:00' }],
    [1, { open: true, urgent: false, left: '0.9967', title: 'Перезапуск сервера', time: '4:59' }],
    [238, { open: true, urgent: false, left: '0.2033', title: 'Перезапуск сервера', time: '1:01' }],
    [1, { open: true, urgent: true, left: '0.2000', title: 'Перезапуск сервера', time: '1:00' }],
    [53, { open: true, urgent: true, left: '0.0233', title: 'Перезапуск сервера', time: '0:07' }],
    [6, { open: true, urgent: true, left: '0.0033', title: 'Перезапуск сервера', time: '0:01' }],
    [1, null],
    [60, null],
  ];
  for (const [seconds, want] of steps) {
    await h.answer('server_status', value([status({ nextRestart: at })]));
    await h.page.clock.runFor(seconds * 1000);
    assert.deepEqual(await restart(), want, `after ${seconds} s more`);
  }
  // A passed restart stays hidden until a report brings a new time; null and 0 show nothing.
  for (const [next, shown] of [[null, false], [0, false], [at, false], [NOW + 5000, true]]) {
    await draw(h, [status({ nextRestart: next })]);
    assert.equal((await restart()) !== null, shown, String(next));
  }
  assert.deepEqual(h.errors, []);
  await h.close();
});

test('faces draw the skin\'s head; a missing skin keeps the letter for 10 minutes without asking again', async () => {
  const skin = `data:image/png;base64,${paintedSkin().toString('base64')}`;
  const players = ['steve', 'ghost', 'nobody'];
  // Faces ask in the order of the list: steve has a skin, ghost's request fails, nobody has none.
  const skins = [value(skin), error('network', 'timed out'), value(null)];
  const h = await signedIn({ server_status: value([status({ players, count: 3 })]), player_skin: skins });
  const faces = () => h.page.evaluate(() => [...document.querySelectorAll('#server-faces .face')]
    .map((f) => (f.querySelector('canvas') ? 'canvas' : f.textContent)));
  const asked = async () => (await h.calls()).filter((c) => c.cmd === 'player_skin').map((c) => c.args.name);
  await h.page.waitForFunction(() => document.querySelector('#server-faces .face canvas'));
  assert.deepEqual(await faces(), ['canvas', 'G', 'N']);
  const pixels = await h.page.evaluate(() => {
    const g = document.querySelector('#server-faces .face canvas').getContext('2d');
    return { eye: [...g.getImageData(1, 4, 1, 1).data], hat: [...g.getImageData(0, 0, 1, 1).data] };
  });
  assert.deepEqual(pixels.eye, [255, 255, 255, 255], 'the face square (white of the eye at 9,12)');
  assert.deepEqual(pixels.hat, [250, 120, 60, 255], 'the overlay square drawn over it');
  assert.deepEqual(await asked(), players);

  // Redrawn within 10 minutes: the same pictures and letters, no new requests.
  await h.answer('server_status', value([status({ players, count: 3, max: 51 })]));
  await h.page.clock.runFor(9 * 60000);
  await h.page.waitForFunction(() => document.querySelector('#server-faces .face canvas'));
  assert.deepEqual(await faces(), ['canvas', 'G', 'N']);
  assert.deepEqual(await asked(), players);

  // Older than 10 minutes: the next redraw asks again.
  await h.page.clock.runFor(60000);
  await h.answer('player_skin', skins);
  await h.answer('server_status', value([status({ players, count: 3, max: 52 })]));
  await h.page.clock.runFor(30000);
  await h.page.waitForFunction(() => document.querySelector('#server-faces .face canvas'));
  assert.deepEqual(await asked(), [...players, ...players]);
  assert.deepEqual(h.errors, []);
  await h.close();
});

test('no poll while the window is hidden, the countdown still ticks; showing it again polls at once', async () => {
  const h = await signedIn({ server_status: value([status({ nextRestart: NOW + 100 })]) });
  const time = async () => (await block(h)).restart?.time;
  assert.equal(await time(), '1:40');
  await setVisibility(h, 'hidden');
  await h.page.clock.runFor(90000);
  assert.equal(await polls(h), 1, 'no poll while hidden');
  assert.equal(await time(), '0:10', 'the countdown runs on from the last report');
  await setVisibility(h, 'visible');
  assert.equal(await polls(h), 2, 'a poll as soon as the window shows');
  await h.close();
});

test('late replies: an overtaken poll, one after sign-out or after a backend change is dropped', async () => {
  const h = await signedIn({ server_status: value([status()]) });
  assert.equal((await block(h)).pill, 'В сети: 2 из 50');

  // Two polls overlap and the older one answers last: the newer one stands.
  await h.answer('server_status', [pending(), value([status({ count: 7 })])]);
  await poll(h);
  await setVisibility(h, 'visible');
  assert.equal((await block(h)).pill, 'В сети: 7 из 50');
  await h.release('server_status', value([status({ count: 9 })]));
  assert.equal((await block(h)).pill, 'В сети: 7 из 50');

  // Answered after the player signed out: the list stays as it was.
  await h.answer('server_status', pending());
  await poll(h);
  await h.run('app.js', 'leave');
  await h.release('server_status', value([status({ count: 40 })]));
  assert.equal(await h.page.evaluate(async () => (await import('./page.js')).state.servers[0].count), 7);

  // Answered after the backend address changed.
  await h.page.evaluate(async (account) => (await import('./app.js')).enter(account), ACCOUNT);
  await h.release('server_status', value([status({ count: 8 })]));
  await poll(h);
  await h.page.evaluate(async (s) => { (await import('./page.js')).state.settings = s; },
    { ...SETTINGS, backendUrl: 'https://other.example' });
  await h.release('server_status', value([status({ count: 41 })]));
  assert.equal((await block(h)).pill, 'В сети: 8 из 50');
  assert.deepEqual(h.errors, []);
  await h.close();
});
