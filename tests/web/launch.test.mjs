// Launch bar and pack picker: Play and the file check, progress and game events, the pack chips and menu.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { withBrowser, openPage, value, error, shellText, pending, ACCOUNT, STARTUP } from './harness.mjs';

let server;
let browser;
withBrowser((s, b) => {
  server = s;
  browser = b;
});

const MIB = 1048576;

const MAIN = {
  id: 'main', name: 'Hollowmere', description: 'Основная сборка сервера',
  game: { minecraft: '1.21.1', neoforge: '21.1.77', java: 21 },
  version: '14', mods: 112, size: 900 * MIB, icon: null, installed: true, dir: '/data/game/instances/main',
};
const LITE = {
  id: 'lite', name: 'Лайт', description: null, game: null,
  version: '2', mods: 9, size: 80 * MIB, icon: null, installed: false, dir: '/data/game/instances/lite',
};
const FALLBACK = {
  id: 'default', name: 'default', description: null, game: null,
  version: '1', mods: 3, size: 1, icon: null, installed: true, dir: '/data/game',
};
const packList = (packs, selected) => value({ packs, selected });

const signedIn = (answers = {}) => ({ account: value(ACCOUNT), packs: packList([MAIN, LITE], 'main'), ...answers });

// Screenshots for looking at each state: set HML_SHOTS to a folder.
async function shot(h, name) {
  if (!process.env.HML_SHOTS) return;
  await h.page.waitForTimeout(800); // let entry animations finish
  await h.page.screenshot({ path: path.join(process.env.HML_SHOTS, `launch-${name}.png`) });
}

const appState = (h, key) => h.page.evaluate(async (k) => (await import('./page.js')).state[k], key);
const count = async (h, cmd) => (await h.commands()).filter((c) => c === cmd).length;
// Waits for the event itself; playwright's own limit only ends a hang.
const until = (h, fn, arg) => h.page.waitForFunction(fn, arg);
const bar = (h) => h.page.evaluate(() => {
  const progress = document.querySelector('#progress');
  return {
    state: document.querySelector('#launch').dataset.state,
    icon: document.querySelector('#launch-icon').textContent.codePointAt(0).toString(16),
    title: document.querySelector('#launch-title').textContent,
    detail: document.querySelector('#launch-detail').textContent,
    indeterminate: progress.classList.contains('indeterminate'),
    p: progress.style.getPropertyValue('--p'),
  };
});
const shown = (h, selector) => h.page.isVisible(selector);
const snackText = (h) => h.page.evaluate(() => {
  const bar = document.querySelector('#snackbar');
  const button = bar.querySelector('button');
  return bar.hidden ? null : { text: bar.querySelector('.snackbar-text').textContent, action: button.hidden ? null : button.textContent };
});

async function home(answers) {
  const h = await openPage(browser, server, { answers: signedIn(answers) });
  await h.waitForView('main');
  await until(h, () => document.querySelector('#pack-chips').children.length > 0);
  return h;
}

test('Play runs through a whole launch: stages, bytes, the running game, Stop and the end', async () => {
  const h = await home({ play: pending() });
  assert.deepEqual(await bar(h), {
    state: 'idle', icon: 'e5ca', title: 'Всё готово к игре', detail: '', indeterminate: false, p: '',
  });
  assert.equal(await shown(h, '#play'), true);
  assert.equal(await shown(h, '#pack-picker'), true);
  assert.equal(await shown(h, '#stop'), false);
  assert.equal(await shown(h, '#progress'), false);

  await h.page.click('#play');
  await until(h, () => window.__fake.waiting().includes('play'));
  assert.deepEqual((await h.calls()).find((c) => c.cmd === 'play').args, { repair: false });
  assert.deepEqual(await bar(h), {
    state: 'working', icon: 'e627', title: 'Проверяем аккаунт', detail: '', indeterminate: true, p: '',
  });
  assert.equal(await shown(h, '#play'), false);
  assert.equal(await shown(h, '#pack-picker'), false);
  assert.equal(await shown(h, '#progress'), true);
  assert.equal(await h.page.isDisabled('#repair'), true);

  // Each event as it arrives: [payload, title, detail, indeterminate, --p].
  const steps = [
    [{ stage: 'java', done: 0, total: 0, detail: '' }, 'Готовим Java', '', true, ''],
    [{ stage: 'java', done: 52428800, total: 104857600, detail: '' }, 'Готовим Java', '50.0 из 100 МБ', false, '0.5000'],
    [{ stage: 'minecraft', done: 0, total: 0, detail: '' }, 'Получаем сведения о версии', '', true, '0.5000'],
    [{ stage: 'libraries', done: 10 * MIB, total: 300 * MIB, detail: '' }, 'Скачиваем Minecraft', '10.0 из 300 МБ', false, '0.0333'],
    [{ stage: 'assets', done: 700 * MIB, total: 600 * MIB, detail: '' }, 'Скачиваем ресурсы игры', '700 из 600 МБ', false, '1.0000'],
    [{ stage: 'neoforge', done: 0, total: 0, detail: 'Extracting main jar' }, 'Устанавливаем NeoForge', 'Extracting main jar', true, '1.0000'],
    [{ stage: 'verify', done: 1, total: 3, detail: '' }, 'Проверяем файлы', '0.0 из 0.0 МБ', false, '0.3333'],
    [{ stage: 'mods', done: 3 * MIB, total: 12 * MIB, detail: '' }, 'Обновляем моды', '3.0 из 12.0 МБ', false, '0.2500'],
    [{ stage: 'shaders', done: 0, total: 0, detail: 'x' }, 'shaders', 'x', true, '0.2500'],
    [{ stage: 'launch', done: 0, total: 0, detail: '' }, 'Запускаем игру', '', true, '0.2500'],
  ];
  for (const [payload, title, detail, indeterminate, p] of steps) {
    await h.emit('progress', payload);
    const now = await bar(h);
    assert.deepEqual([now.title, now.detail, now.indeterminate, now.p], [title, detail, indeterminate, p], payload.stage);
    if (payload.stage === 'libraries') await shot(h, 'working');
  }
  assert.equal(await shown(h, '#launch-detail'), false);

  await h.emit('game', { running: true, code: null, stopped: false });
  assert.deepEqual(await bar(h), {
    state: 'running', icon: 'e6ec', title: 'Игра запущена', detail: 'Лаунчер можно свернуть', indeterminate: true, p: '0.2500',
  });
  assert.equal(await shown(h, '#stop'), true);
  assert.equal(await shown(h, '#play'), false);
  assert.equal(await shown(h, '#progress'), false);
  await h.release('play', value(null));
  await shot(h, 'running');

  // A progress event while the game runs does not touch the bar.
  await h.emit('progress', { stage: 'java', done: 1, total: 2, detail: '' });
  assert.equal((await bar(h)).title, 'Игра запущена');

  await h.page.click('#stop');
  await until(h, () => window.__fake.log.some((e) => e.cmd === 'stop_game'));
  assert.deepEqual((await h.calls()).find((c) => c.cmd === 'stop_game').args, {});
  assert.equal((await bar(h)).state, 'running');

  const packsBefore = await count(h, 'packs');
  const galleryBefore = await count(h, 'gallery');
  await h.emit('game', { running: false, code: null, stopped: true });
  assert.equal((await bar(h)).state, 'idle');
  await until(h, ([p, g]) => {
    const names = window.__fake.log.map((e) => e.cmd);
    return names.filter((c) => c === 'packs').length > p && names.filter((c) => c === 'gallery').length > g;
  }, [packsBefore, galleryBefore]);
  assert.equal(await snackText(h), null);
  assert.equal(await h.page.isDisabled('#repair'), false);
  assert.deepEqual(h.errors, []);
  await h.close();
});

test('a second click on Play while working does nothing', async () => {
  const h = await home({ play: pending() });
  await h.page.click('#play');
  await h.run('launch.js', 'play', false);
  await h.run('launch.js', 'play', true);
  assert.equal(await count(h, 'play'), 1);
  await h.close();
});

test('progress arriving while the bar is idle is ignored', async () => {
  const h = await home();
  await h.emit('progress', { stage: 'verify', done: 5, total: 10, detail: '' });
  const now = await bar(h);
  assert.deepEqual([now.state, now.title, now.p], ['idle', 'Всё готово к игре', '']);
  await h.close();
});

test('a refused play returns to idle and shows its text, with the logs action where it helps', async () => {
  // [answer, snackbar text, action label, view afterwards]
  const cases = [
    [error('installer_failed', 'exit status 1'), 'Не удалось установить NeoForge. Подробности в логах', 'Логи', 'main'],
    [error('launch_failed', 'spawn failed'), 'Не удалось запустить игру. Проверьте путь к Java в настройках', 'Логи', 'main'],
    [error('already_running', 'busy'), 'Игра уже запускается или запущена', null, 'main'],
    [error('network', 'timed out'), 'Нет связи с сервером. Проверьте интернет и попробуйте ещё раз', null, 'main'],
    [error('bad_manifest', 'Сборка сломана', true), 'Сборка сломана', null, 'main'],
    [error('internal', 'panicked'), 'Что-то пошло не так. Попробуйте ещё раз', null, 'main'],
    [shellText('invalid args'), 'Что-то пошло не так. Попробуйте ещё раз', null, 'main'],
    [error('unauthorized', '', true), 'Сессия истекла, войдите снова', null, 'auth'],
  ];
  const h = await home();
  for (const [answer, text, action, view] of cases) {
    await h.answer('play', answer);
    await h.page.evaluate(() => { document.querySelector('#snackbar').hidden = true; });
    await h.page.click('#play');
    await until(h, () => !document.querySelector('#snackbar').hidden);
    assert.equal((await bar(h)).state, 'idle', text);
    assert.deepEqual(await snackText(h), { text, action }, text);
    assert.equal(await h.view(), view, text);
    if (action) {
      await shot(h, 'failed');
      await h.page.click('#snackbar button');
      await until(h, () => window.__fake.log.some((e) => e.cmd === 'open_folder'));
      assert.deepEqual((await h.calls()).find((c) => c.cmd === 'open_folder').args, { which: 'logs' });
      assert.equal(await shown(h, '#snackbar'), false);
    }
  }
  assert.equal(await count(h, 'play'), cases.length);
  assert.deepEqual(h.errors, []);
  await h.close();
});

test('the end of a game reports a crash only for a non-zero code without Stop', async () => {
  const cases = [
    [{ running: false, code: 1, stopped: false }, { text: 'Игра завершилась с ошибкой (код 1)', action: 'Логи' }],
    [{ running: false, code: 137, stopped: false }, { text: 'Игра завершилась с ошибкой (код 137)', action: 'Логи' }],
    [{ running: false, code: 0, stopped: false }, null],
    [{ running: false, code: null, stopped: false }, null],
    [{ running: false, code: null, stopped: true }, null],
    [{ running: false, code: 1, stopped: true }, null],
  ];
  const h = await home({ play: pending() });
  for (const [payload, expected] of cases) {
    await h.page.evaluate(() => { document.querySelector('#snackbar').hidden = true; });
    await h.page.click('#play');
    await h.emit('game', { running: true, code: null, stopped: false });
    await h.emit('game', payload);
    assert.equal((await bar(h)).state, 'idle');
    assert.deepEqual(await snackText(h), expected, JSON.stringify(payload));
    await h.release('play', value(null));
  }
  await h.close();
});

test('a game running at start shows the running bar, and its end returns to idle', async () => {
  const h = await openPage(browser, server, { answers: signedIn({ startup: value({ ...STARTUP, busy: true }) }) });
  await h.waitForView('main');
  assert.equal((await bar(h)).state, 'running');
  assert.equal(await shown(h, '#stop'), true);
  await h.emit('game', { running: false, code: 0, stopped: false });
  assert.equal((await bar(h)).state, 'idle');
  await h.close();
});

test('megabytes are written with a decimal point, one decimal below 100 MiB', async () => {
  const h = await openPage(browser, server, {});
  const cases = [[0, '0.0'], [52428800, '50.0'], [104857599, '100.0'], [104857600, '100'], [10 * MIB, '10.0'],
    [1572864, '1.5'], [1625293, '1.6'], [1625292, '1.5'], [314572800, '300'], [2.5 * 1024 * MIB, '2560']];
  for (const [bytes, text] of cases) assert.equal(await h.run('launch.js', 'megabytes', bytes), text, String(bytes));
  await h.close();
});

test('the chosen pack shows as chips, in the picker and in the settings page', async () => {
  const h = await home();
  const chips = await h.page.$$eval('#pack-chips .chip', (els) => els.map((el) => [
    el.querySelector('.icon').textContent.codePointAt(0).toString(16), el.textContent.slice(1)]));
  assert.deepEqual(chips, [['e6ec', 'Minecraft 1.21.1'], ['e869', 'NeoForge 21.1.77'], ['e87b', 'Модов: 112']]);
  assert.equal(await h.page.textContent('#pack-name'), 'Hollowmere');
  assert.equal(await h.page.getAttribute('#pack-button', 'title'), 'Основная сборка сервера');
  assert.equal(await h.page.textContent('#pack-button .pack-mark span'), 'H');
  assert.equal(await h.page.textContent('#game-dir'), MAIN.dir);
  assert.equal(await h.page.getAttribute('#game-dir', 'title'), MAIN.dir);
  assert.equal((await appState(h, 'settings')).pack, 'main');
  assert.equal((await bar(h)).detail, '');
  await shot(h, 'idle');
  await h.close();
});

test('pack lists: one pack, a pack without game data, the fallback pack and a failed list', async () => {
  const icon = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=';
  // [packs answer, chips, picker shown, pack name, mark letter or "img", detail]
  const cases = [
    [packList([MAIN], 'main'), ['Minecraft 1.21.1', 'NeoForge 21.1.77', 'Модов: 112'], false, 'Hollowmere', 'H', ''],
    [packList([LITE, MAIN], 'lite'), ['Модов: 9'], true, 'Лайт', 'Л', 'Первый запуск скачает игру — это несколько минут'],
    [packList([FALLBACK], 'default'), ['Модов: 3'], false, 'Основная', 'О', ''],
    [packList([{ ...MAIN, icon }, LITE], 'main'), ['Minecraft 1.21.1', 'NeoForge 21.1.77', 'Модов: 112'], true, 'Hollowmere', 'img', ''],
    [packList([MAIN, LITE], 'gone'), ['Сборка недоступна'], true, null, null, ''],
    [error('network', 'down'), ['Сборка недоступна'], false, null, null, ''],
    [shellText('bad'), ['Сборка недоступна'], false, null, null, ''],
  ];
  const h = await home();
  for (const [answer, chips, picker, name, mark, detail] of cases) {
    await h.answer('packs', answer);
    await h.run('launch.js', 'loadPacks');
    const label = JSON.stringify(chips) + name;
    assert.deepEqual(await h.page.$$eval('#pack-chips .chip', (els) => els.map((el) => el.textContent.slice(1))), chips, label);
    assert.equal(await shown(h, '#pack-picker'), picker, label);
    assert.equal((await bar(h)).detail, detail, label);
    if (name) {
      assert.equal(await h.page.textContent('#pack-name'), name, label);
      const got = await h.page.evaluate(() => {
        const m = document.querySelector('#pack-button .pack-mark');
        return m.querySelector('img') ? 'img' : m.querySelector('span').textContent;
      });
      assert.equal(got, mark, label);
    }
    if (answer.error || answer.text) assert.deepEqual([await appState(h, 'packs'), await appState(h, 'pack')], [[], ''], label);
  }
  assert.deepEqual(h.errors, []);
  await h.close();
});

test('the pack menu opens and closes by its button, a click outside and Escape', async () => {
  const h = await home();
  const open = () => h.page.evaluate(() => [!document.querySelector('#pack-menu').hidden,
    document.querySelector('#pack-button').getAttribute('aria-expanded')]);
  assert.deepEqual(await open(), [false, 'false']);
  await h.page.click('#pack-button');
  assert.deepEqual(await open(), [true, 'true']);
  const options = await h.page.$$eval('#pack-menu .menu-item', (els) => els.map((el) => ({
    role: el.getAttribute('role'),
    selected: el.classList.contains('selected'),
    name: el.querySelector(':scope > div > span').textContent,
    info: el.querySelector('small').textContent,
    title: el.title,
    focused: document.activeElement === el,
  })));
  assert.deepEqual(options, [
    { role: 'option', selected: true, name: 'Hollowmere', info: 'Minecraft 1.21.1 · NeoForge 21.1.77 · модов: 112',
      title: 'Основная сборка сервера', focused: true },
    { role: 'option', selected: false, name: 'Лайт', info: 'Модов: 9', title: '', focused: false },
  ]);
  await shot(h, 'menu');
  await h.page.click('#pack-button');
  assert.deepEqual(await open(), [false, 'false']);
  await h.page.click('#pack-button');
  await h.page.click('#play-name');
  assert.deepEqual(await open(), [false, 'false']);
  await h.page.click('#pack-button');
  await h.page.keyboard.press('Escape');
  assert.deepEqual(await open(), [false, 'false']);
  await h.close();
});

test('choosing another pack saves it, shows it and reloads the pictures', async () => {
  const h = await home({ save_settings: value({ ...STARTUP.settings, pack: 'lite' }) });
  const galleries = await count(h, 'gallery');
  await h.page.click('#pack-button');
  await h.page.click('#pack-menu .menu-item:nth-child(2)');
  await until(h, () => document.querySelector('#pack-name').textContent === 'Лайт');
  const save = (await h.calls()).find((c) => c.cmd === 'save_settings');
  assert.deepEqual(save.args, { settings: { ...STARTUP.settings, pack: 'lite' } });
  assert.equal(await shown(h, '#pack-menu'), false);
  assert.deepEqual(await h.page.$$eval('#pack-chips .chip', (els) => els.map((el) => el.textContent.slice(1))), ['Модов: 9']);
  assert.equal((await bar(h)).detail, 'Первый запуск скачает игру — это несколько минут');
  assert.equal(await h.page.textContent('#game-dir'), LITE.dir);
  await until(h, (g) => window.__fake.log.filter((e) => e.cmd === 'gallery').length > g, galleries);
  assert.equal(await appState(h, 'pack'), 'lite');
  await h.close();
});

test('choosing the chosen pack, or any pack while working, only closes the menu', async () => {
  const h = await home({ play: pending() });
  await h.page.click('#pack-button');
  await h.page.click('#pack-menu .menu-item:nth-child(1)');
  assert.equal(await shown(h, '#pack-menu'), false);
  await h.page.click('#play');
  await h.run('launch.js', 'choosePack', 'lite');
  assert.equal(await count(h, 'save_settings'), 0);
  assert.equal(await appState(h, 'pack'), 'main');
  await h.close();
});

test('a refused pack choice leaves the stored pack shown', async () => {
  const cases = [
    [error('io', 'disk full'), 'Не удалось записать файлы. Проверьте свободное место и права на папку игры'],
    [shellText('invalid type'), 'Что-то пошло не так. Попробуйте ещё раз'],
  ];
  const h = await home();
  for (const [answer, text] of cases) {
    await h.answer('save_settings', answer);
    await h.page.evaluate(() => { document.querySelector('#snackbar').hidden = true; });
    const galleries = await count(h, 'gallery');
    await h.page.click('#pack-button');
    await h.page.click('#pack-menu .menu-item:nth-child(2)');
    await until(h, () => !document.querySelector('#snackbar').hidden);
    assert.deepEqual(await snackText(h), { text, action: null });
    assert.equal(await appState(h, 'pack'), 'main');
    assert.equal((await appState(h, 'settings')).pack, 'main');
    assert.equal(await h.page.textContent('#pack-name'), 'Hollowmere');
    assert.equal(await h.page.textContent('#game-dir'), MAIN.dir);
    assert.deepEqual(await h.page.$$eval('#pack-menu .menu-item', (els) => els.map((el) => el.classList.contains('selected'))),
      [true, false]);
    assert.equal(await count(h, 'gallery'), galleries);
  }
  await h.close();
});

test('an older pack list that answers late is not shown over a newer one', async () => {
  const h = await openPage(browser, server, { answers: signedIn({ packs: [pending(), packList([LITE], 'lite')] }) });
  await h.waitForView('main');
  await h.emit('game', { running: false, code: 0, stopped: false });
  await until(h, () => document.querySelector('#pack-name').textContent === 'Лайт');
  await h.release('packs', packList([MAIN, LITE], 'main'));
  await h.page.waitForTimeout(50);
  assert.equal(await h.page.textContent('#pack-name'), 'Лайт');
  assert.equal(await appState(h, 'pack'), 'lite');
  assert.equal((await appState(h, 'settings')).pack, 'lite');
  await h.close();
});

test('a pack list asked for before a choice does not bring the old pack back', async () => {
  // The list answers after the choice is stored: it is asked again and the late answer is dropped.
  const late = await openPage(browser, server, {
    answers: signedIn({
      packs: [packList([MAIN, LITE], 'main'), pending(), packList([MAIN, LITE], 'lite')],
      save_settings: value({ ...STARTUP.settings, pack: 'lite' }),
    }),
  });
  await late.waitForView('main');
  await until(late, () => document.querySelector('#pack-name').textContent === 'Hollowmere');
  await late.emit('game', { running: false, code: 0, stopped: false });
  await until(late, () => window.__fake.waiting().includes('packs'));
  await late.page.click('#pack-button');
  await late.page.click('#pack-menu .menu-item:nth-child(2)');
  await until(late, () => window.__fake.log.filter((e) => e.cmd === 'packs').length === 3);
  await late.release('packs', packList([MAIN, LITE], 'main'));
  await late.page.waitForTimeout(50);
  assert.equal(await late.page.textContent('#pack-name'), 'Лайт');
  assert.equal(await appState(late, 'pack'), 'lite');
  await late.close();

  // The list answers while the choice is being stored: the stored choice shows once it is stored.
  const early = await openPage(browser, server, {
    answers: signedIn({ packs: [packList([MAIN, LITE], 'main'), pending()], save_settings: pending() }),
  });
  await early.waitForView('main');
  await until(early, () => document.querySelector('#pack-name').textContent === 'Hollowmere');
  await early.emit('game', { running: false, code: 0, stopped: false });
  await until(early, () => window.__fake.waiting().includes('packs'));
  await early.page.click('#pack-button');
  await early.page.click('#pack-menu .menu-item:nth-child(2)');
  await until(early, () => window.__fake.waiting().includes('save_settings'));
  await early.release('packs', packList([MAIN, LITE], 'main'));
  await early.release('save_settings', value({ ...STARTUP.settings, pack: 'lite' }));
  await until(early, () => document.querySelector('#pack-name').textContent === 'Лайт');
  assert.equal(await appState(early, 'pack'), 'lite');
  assert.deepEqual(early.errors, []);
  await early.close();
});

test('the file check verifies and starts from the settings page and switches to home', async () => {
  const h = await home({ play: pending() });
  await h.page.click('.rail-item[data-page="settings"]');
  await h.page.click('#repair');
  await until(h, () => window.__fake.waiting().includes('play'));
  assert.deepEqual((await h.calls()).find((c) => c.cmd === 'play').args, { repair: true });
  assert.equal(await shown(h, '#page-play'), true);
  assert.equal((await bar(h)).state, 'working');
  await h.close();
});
