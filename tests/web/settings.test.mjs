// Settings page, the update flow at start and the changelog.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { withBrowser, openPage, value, error, shellText, pending, ACCOUNT, SETTINGS, STARTUP } from './harness.mjs';

let server;
let browser;
withBrowser((s, b) => {
  server = s;
  browser = b;
});

async function shot(h, name) {
  if (!process.env.HML_SHOTS) return;
  await h.page.waitForTimeout(800); // let entry animations finish
  await h.page.screenshot({ path: path.join(process.env.HML_SHOTS, `settings-${name}.png`) });
}

const appState = (h, key) => h.page.evaluate(async (k) => (await import('./page.js')).state[k], key);
const saves = async (h) => (await h.calls()).filter((c) => c.cmd === 'save_settings').map((c) => c.args.settings);
const count = async (h, cmd) => (await h.commands()).filter((c) => c === cmd).length;
// Waits for the event itself; playwright's own limit only ends a hang.
const until = (h, fn, arg) => h.page.waitForFunction(fn, arg);
const settled = (h) => until(h, () => window.__fake.waiting().length === 0).then(() => h.page.waitForTimeout(30));
const snackText = (h) => h.page.evaluate(() => {
  const bar = document.querySelector('#snackbar');
  return bar.hidden ? null : bar.querySelector('.snackbar-text').textContent;
});
const selected = (h, group) => h.page.$$eval(`${group} .seg-item.selected`, (els) => els.map((el) => el.dataset.mode));
const startup = (settings = {}, more = {}) => value({ ...STARTUP, ...more, settings: { ...SETTINGS, ...settings } });

async function settingsPage(answers = {}) {
  const h = await openPage(browser, server, { answers: { account: value(ACCOUNT), ...answers } });
  await h.waitForView('main');
  await h.page.click('.rail-item[data-page="settings"]');
  await until(h, () => !document.querySelector('#page-settings').hidden);
  return h;
}

// Types into a text field and leaves it, which fires its change event.
async function typeAndLeave(h, selector, text) {
  await h.page.fill(selector, text);
  await h.page.press(selector, 'Tab');
}

test('the page shows the stored settings and the start-up facts', async () => {
  const h = await settingsPage({
    startup: startup({ memoryMb: 6144, javaPath: '/opt/jdk/bin/java', jvmArgs: '-XX:+UseZGC', afterLaunch: 'keep',
      colorMode: 'manual', hue: 120, backendUrl: 'http://localhost:8080' }),
    java_info: value({ path: '/opt/jdk/bin/java', major: 21 }),
  });
  const view = await h.page.evaluate(() => ({
    memory: [document.querySelector('#memory').min, document.querySelector('#memory').max, document.querySelector('#memory').value],
    memoryText: document.querySelector('#memory-value').textContent,
    p: document.querySelector('#memory').style.getPropertyValue('--p'),
    java: document.querySelector('#java-path').value,
    jvm: document.querySelector('#jvm-args').value,
    url: document.querySelector('#backend-url').value,
    reset: document.querySelector('#backend-reset').hidden,
    hue: document.querySelector('#hue').value,
    hueShown: !document.querySelector('#hue-item').hidden,
    track: document.querySelector('#hue').style.getPropertyValue('--track').startsWith('linear-gradient(to right, '),
    hint: document.querySelector('#after-launch-hint').textContent,
    version: document.querySelector('#version').textContent,
    javaLine: document.querySelector('#java-support').textContent,
    javaTitle: document.querySelector('#java-support').title,
    javaBad: document.querySelector('#java-path').classList.contains('invalid'),
  }));
  assert.deepEqual(view, {
    memory: ['1024', '15872', '6144'], memoryText: '6 ГБ', p: '0.3448', java: '/opt/jdk/bin/java', jvm: '-XX:+UseZGC',
    url: 'http://localhost:8080', reset: false, hue: '120', hueShown: true, track: true,
    hint: 'Лаунчер остаётся открытым', version: 'Лаунчер 0.2.3', javaLine: 'Java 21 · /opt/jdk/bin/java',
    javaTitle: '/opt/jdk/bin/java', javaBad: false,
  });
  assert.deepEqual(await selected(h, '#color-mode'), ['manual']);
  assert.deepEqual(await selected(h, '#after-launch'), ['keep']);
  await shot(h, 'page');
  assert.deepEqual(h.errors, []);
  await h.close();
});

test('the memory slider ends at the system memory, within 4096 and 32768', async () => {
  const cases = [[null, '16384'], [3000, '4096'], [6000, '5632'], [12000, '11776'], [64000, '32768']];
  const h = await openPage(browser, server, {});
  for (const [system, max] of cases) {
    await h.run('settings.js', 'fillSettings', { ...STARTUP, systemMemoryMb: system });
    assert.equal(await h.page.getAttribute('#memory', 'max'), max, String(system));
  }
  assert.equal(await h.page.getAttribute('#memory', 'min'), '1024');
  await h.close();
});

test('a stored memory above the maximum shows at the maximum and is not saved until moved', async () => {
  const h = await settingsPage({ startup: startup({ memoryMb: 32768 }, { systemMemoryMb: 8192 }) });
  assert.equal(await h.page.inputValue('#memory'), '8192');
  assert.equal(await h.page.textContent('#memory-value'), '8 ГБ');
  assert.equal((await appState(h, 'settings')).memoryMb, 32768);
  assert.deepEqual(await saves(h), []);
  await h.close();
});

test('dragging the memory slider changes the label only; releasing it saves once', async () => {
  const h = await settingsPage({ save_settings: value({ ...SETTINGS, memoryMb: 1536 }) });
  const labels = [];
  for (const mb of ['2048', '1536']) {
    await h.page.evaluate((v) => {
      const input = document.querySelector('#memory');
      input.value = v;
      input.dispatchEvent(new Event('input', { bubbles: true }));
    }, mb);
    labels.push(await h.page.textContent('#memory-value'));
  }
  assert.deepEqual(labels, ['2 ГБ', '1,5 ГБ']);
  assert.deepEqual(await saves(h), []);
  await h.page.evaluate(() => document.querySelector('#memory').dispatchEvent(new Event('change', { bubbles: true })));
  await settled(h);
  assert.deepEqual(await saves(h), [{ ...SETTINGS, memoryMb: 1536 }]);
  assert.equal((await appState(h, 'settings')).memoryMb, 1536);
  assert.equal(await h.page.textContent('#memory-value'), '1,5 ГБ');
  await h.close();
});

test('the Java line tells a found, a missing and an unusable Java apart', async () => {
  // [javaPath, java_info answer, line, marked invalid]
  const cases = [
    ['', value(null), 'Не найдена — скачаем при запуске', false],
    ['/usr/bin/java', value(null), 'По этому пути нет Java 21 или новее', true],
    ['/usr/bin/java', value({ path: '/usr/bin/java', major: 17 }), 'Java 17 · /usr/bin/java', true],
    ['', value({ path: '/data/java/21/bin/java', major: 21 }), 'Java 21 · /data/java/21/bin/java', false],
    ['/usr/bin/java', value({ path: '/usr/bin/java', major: 25 }), 'Java 25 · /usr/bin/java', false],
    ['/usr/bin/java', error('io', 'denied'), '', false],
  ];
  const h = await settingsPage();
  for (const [javaPath, answer, line, invalid] of cases) {
    await h.page.evaluate(async (p) => { (await import('./page.js')).state.settings.javaPath = p; }, javaPath);
    await h.answer('java_info', answer);
    await h.run('settings.js', 'refreshJava');
    assert.equal(await h.page.textContent('#java-support'), line, line);
    assert.equal(await h.page.evaluate(() => document.querySelector('#java-path').classList.contains('invalid')), invalid, line);
    if (invalid) await shot(h, 'java-invalid');
  }
  await h.close();
});

test('text fields save what was typed when left and then show the stored form', async () => {
  // [field, typed, key, stored value]
  const cases = [
    ['#java-path', '  /opt/java/bin/java ', 'javaPath', '/opt/java/bin/java'],
    ['#jvm-args', '-Xss4M ', 'jvmArgs', '-Xss4M'],
  ];
  for (const [field, typed, key, stored] of cases) {
    const h = await settingsPage({ save_settings: value({ ...SETTINGS, [key]: stored }) });
    const javaAsks = await count(h, 'java_info');
    await typeAndLeave(h, field, typed);
    await settled(h);
    assert.deepEqual(await saves(h), [{ ...SETTINGS, [key]: typed }], key);
    assert.equal(await h.page.inputValue(field), stored, key);
    assert.equal(await count(h, 'java_info') > javaAsks, key === 'javaPath', key);
    await h.close();
  }
});

test('a new backend address is saved, shown normalised, and the page reconnects', async () => {
  const h = await settingsPage({
    save_settings: value({ ...SETTINGS, backendUrl: 'http://localhost:9000' }),
    account: [value(ACCOUNT), value(null)],
  });
  const configs = await count(h, 'backend_config');
  await typeAndLeave(h, '#backend-url', ' localhost:9000/ ');
  await h.waitForView('auth');
  assert.deepEqual(await saves(h), [{ ...SETTINGS, backendUrl: ' localhost:9000/ ' }]);
  assert.equal(await h.page.inputValue('#backend-url'), 'http://localhost:9000');
  assert.equal(await h.page.evaluate(() => document.querySelector('#backend-reset').hidden), false);
  assert.equal(await count(h, 'backend_config'), configs + 1);
  await h.close();
});

test('the reset button beside the address saves the default address', async () => {
  const h = await settingsPage({
    startup: startup({ backendUrl: 'http://localhost:9000' }),
    save_settings: value(SETTINGS),
  });
  await h.page.click('#backend-reset');
  await settled(h);
  assert.deepEqual((await saves(h)).map((s) => s.backendUrl), [STARTUP.defaultBackend]);
  assert.equal(await h.page.isHidden('#backend-reset'), true);
  assert.equal(await h.page.inputValue('#backend-url'), STARTUP.defaultBackend);
  await h.close();
});

test('segments save their choice and the hue row shows only for the own colour', async () => {
  const h = await settingsPage({
    save_settings: [value({ ...SETTINGS, colorMode: 'manual' }), value({ ...SETTINGS, colorMode: 'manual', afterLaunch: 'hide' }),
      value({ ...SETTINGS, colorMode: 'off', afterLaunch: 'hide' })],
  });
  assert.equal(await h.page.isVisible('#hue-item'), false);
  await h.page.click('#color-mode [data-mode="manual"]');
  await settled(h);
  assert.equal(await h.page.isVisible('#hue-item'), true);
  await h.page.click('#after-launch [data-mode="hide"]');
  await settled(h);
  assert.equal(await h.page.textContent('#after-launch-hint'), 'Лаунчер скрывается и возвращается после игры');
  await shot(h, 'manual');
  await h.page.click('#color-mode [data-mode="off"]');
  await settled(h);
  assert.deepEqual((await saves(h)).map((s) => [s.colorMode, s.afterLaunch]), [['manual', 'close'], ['manual', 'hide'], ['off', 'hide']]);
  assert.deepEqual(await selected(h, '#color-mode'), ['off']);
  assert.deepEqual(await selected(h, '#after-launch'), ['hide']);
  assert.equal(await h.page.isVisible('#hue-item'), false);
  await h.close();
});

const rootToken = (h) => h.page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--primary').trim());
const moveHue = (h, hue, event) => h.page.evaluate(([v, e]) => {
  const input = document.querySelector('#hue');
  input.value = String(v);
  input.dispatchEvent(new Event(e, { bubbles: true }));
}, [hue, event]);

test('the hue slider recolours live without saving and saves when released', async () => {
  const h = await settingsPage({
    startup: startup({ colorMode: 'manual', hue: 340 }),
    save_settings: value({ ...SETTINGS, colorMode: 'manual', hue: 200 }),
  });
  const before = await rootToken(h);
  await moveHue(h, 200, 'input');
  assert.equal((await appState(h, 'settings')).hue, 200);
  assert.notEqual(await rootToken(h), before);
  assert.deepEqual(await saves(h), []);
  await moveHue(h, 200, 'change');
  await settled(h);
  assert.deepEqual((await saves(h)).map((s) => s.hue), [200]);
  await h.close();
});

test('a refused save shows its text and every control returns to the stored value', async () => {
  const stored = { colorMode: 'manual', hue: 340, afterLaunch: 'close', jvmArgs: '', memoryMb: 4096 };
  // [answer, snackbar text]
  const answers = [
    [error('io', 'Permission denied'), 'Не удалось записать файлы. Проверьте свободное место и права на папку игры'],
    [error('bad_data', 'key must be a string at line 1 column 2'), 'Получены некорректные данные. Попробуйте ещё раз'],
    [shellText('invalid args `settings` for command `save_settings`'), 'Что-то пошло не так. Попробуйте ещё раз'],
  ];
  const h = await settingsPage({ startup: startup(stored) });
  const storedColour = await rootToken(h);
  for (const [answer, text] of answers) {
    await h.answer('save_settings', answer);
    await h.page.evaluate(() => { document.querySelector('#snackbar').hidden = true; });

    await moveHue(h, 120, 'input');
    await moveHue(h, 120, 'change');
    await until(h, () => !document.querySelector('#snackbar').hidden);
    await settled(h);
    assert.equal(await snackText(h), text);
    assert.equal((await appState(h, 'settings')).hue, 340);
    assert.equal(await h.page.inputValue('#hue'), '340');
    // The theme fades back; on a loaded machine the fade can outlast its own length, so wait for its end.
    const fadedBack = (c) => getComputedStyle(document.documentElement).getPropertyValue('--primary').trim() === c;
    await until(h, fadedBack, storedColour).catch(() => {});
    assert.equal(await rootToken(h), storedColour);

    await h.page.click('#after-launch [data-mode="keep"]');
    await settled(h);
    assert.deepEqual(await selected(h, '#after-launch'), ['close']);
    assert.equal(await h.page.textContent('#after-launch-hint'), 'Лаунчер скрывается и закрывается вместе с игрой');

    await typeAndLeave(h, '#jvm-args', '-Xmx1G');
    await settled(h);
    assert.equal(await h.page.inputValue('#jvm-args'), '');

    await h.page.click('#color-mode [data-mode="off"]');
    await settled(h);
    assert.deepEqual(await selected(h, '#color-mode'), ['manual']);
    assert.equal(await h.page.isVisible('#hue-item'), true);
    await shot(h, 'refused');

    assert.deepEqual(await appState(h, 'settings'), { ...SETTINGS, ...stored });
  }
  assert.deepEqual(h.errors, []);
  await h.close();
});

test('two quick changes are saved one over the other', async () => {
  const h = await settingsPage({ save_settings: pending() });
  await h.page.fill('#jvm-args', '-Xss4M');
  await h.page.click('#after-launch [data-mode="keep"]'); // leaving the field fires its change first
  await until(h, () => window.__fake.waiting().filter((c) => c === 'save_settings').length === 1);
  await h.page.waitForTimeout(50);
  assert.equal((await h.waiting()).length, 1);
  await h.release('save_settings', value({ ...SETTINGS, jvmArgs: '-Xss4M' }));
  await until(h, () => window.__fake.waiting().includes('save_settings'));
  await h.release('save_settings', value({ ...SETTINGS, jvmArgs: '-Xss4M', afterLaunch: 'keep' }));
  await settled(h);
  assert.deepEqual((await saves(h)).map((s) => [s.jvmArgs, s.afterLaunch]), [['-Xss4M', 'close'], ['-Xss4M', 'keep']]);
  assert.equal(await h.page.inputValue('#jvm-args'), '-Xss4M');
  assert.deepEqual(await selected(h, '#after-launch'), ['keep']);
  await h.close();
});

test('when the address changes twice, the first backend answering late does not decide the view', async () => {
  const h = await settingsPage({
    save_settings: [value({ ...SETTINGS, backendUrl: 'https://slow.example' }), value({ ...SETTINGS, backendUrl: 'https://fast.example' })],
    backend_config: [value({ allowRegister: true, googleClientId: '' }), pending(), value({ allowRegister: false, googleClientId: '' })],
    account: [value(ACCOUNT), value({ ...ACCOUNT, name: 'Fast' })],
  });
  await typeAndLeave(h, '#backend-url', 'https://slow.example');
  await until(h, () => window.__fake.waiting().includes('backend_config'));
  await typeAndLeave(h, '#backend-url', 'https://fast.example');
  await until(h, () => document.querySelector('#play-name').textContent === 'Fast');
  await h.release('backend_config', error('network', 'timed out'));
  await h.page.waitForTimeout(100);
  assert.equal(await h.view(), 'main');
  assert.equal(await h.page.textContent('#play-name'), 'Fast');
  assert.equal(await count(h, 'account'), 2);
  await h.close();
});

test('a reset shows the defaults and reconnects when the address changed; a refused one changes nothing', async () => {
  const custom = { memoryMb: 8192, jvmArgs: '-Xss4M', backendUrl: 'http://localhost:9000', pack: 'lite', seenVersion: '0.2.3' };
  const h = await settingsPage({
    startup: startup(custom),
    reset_settings: [error('io', 'read-only file system'), value({ ...SETTINGS, pack: 'lite' })],
    account: [value(ACCOUNT), value(null)],
  });
  await h.page.click('#reset-settings');
  await until(h, () => !document.querySelector('#snackbar').hidden);
  assert.equal(await snackText(h), 'Не удалось записать файлы. Проверьте свободное место и права на папку игры');
  assert.equal(await h.page.inputValue('#jvm-args'), '-Xss4M');
  assert.equal(await h.view(), 'main');

  const javaAsks = await count(h, 'java_info');
  await h.page.click('#reset-settings');
  await h.waitForView('auth');
  assert.equal(await snackText(h), 'Настройки сброшены');
  assert.deepEqual(await appState(h, 'settings'), { ...SETTINGS, pack: 'lite' });
  assert.equal(await h.page.inputValue('#jvm-args'), '');
  assert.equal(await h.page.inputValue('#memory'), '4096');
  assert.equal(await count(h, 'java_info') > javaAsks, true);
  await h.close();
});

test('folder buttons open their folder; a refusal goes the common way', async () => {
  const cases = [
    ['#open-game', 'game', value(null), null, 'main'],
    ['#open-screenshots', 'screenshots', value(null), null, 'main'],
    ['#open-logs', 'logs', error('io', 'no opener'), 'Не удалось записать файлы. Проверьте свободное место и права на папку игры', 'main'],
    ['#open-logs', 'logs', error('unauthorized', '', true), 'Сессия истекла, войдите снова', 'auth'],
  ];
  const h = await settingsPage();
  for (const [index, [button, which, answer, text, view]] of cases.entries()) {
    await h.answer('open_folder', answer);
    await h.page.evaluate(() => { document.querySelector('#snackbar').hidden = true; });
    await h.page.evaluate((b) => document.querySelector(b).click(), button); // the screenshots button sits in the hidden hero
    await until(h, (n) => window.__fake.log.filter((e) => e.cmd === 'open_folder').length === n, index + 1);
    await settled(h);
    assert.deepEqual((await h.calls()).filter((c) => c.cmd === 'open_folder').at(-1).args, { which });
    assert.equal(await snackText(h), text);
    assert.equal(await h.view(), view);
  }
  await h.close();
});

test('update flow: none, a manual one, an automatic one with its bar, and a failed one', async () => {
  // No update, and a failing check: the start goes on silently.
  for (const answer of [value(null), error('network', 'down')]) {
    const h = await openPage(browser, server, { answers: { check_update: answer } });
    await h.waitForView('auth');
    assert.equal(await h.page.textContent('#version'), 'Лаунчер 0.2.3');
    assert.equal(await snackText(h), null);
    assert.equal((await h.commands()).includes('apply_update'), false);
    await h.close();
  }

  // This copy cannot replace itself: a snackbar, the version line, and the start goes on at once.
  const manual = await openPage(browser, server, { answers: { check_update: value({ version: '0.3.0', automatic: false }) } });
  await manual.waitForView('auth');
  assert.equal(await snackText(manual), 'Доступна новая версия лаунчера: 0.3.0');
  assert.equal(await manual.page.textContent('#version'), 'Лаунчер 0.2.3 · доступна версия 0.3.0');
  assert.equal((await manual.commands()).includes('apply_update'), false);
  await manual.close();

  // Automatic: the update view with its bar driven by the "update" stage.
  const h = await openPage(browser, server, {
    answers: { check_update: value({ version: '0.3.0', automatic: true }), apply_update: pending() },
  });
  await h.waitForView('updating');
  assert.equal(await h.page.textContent('#update-detail'), 'Версия 0.3.0. Лаунчер перезапустится сам.');
  const updateBar = () => h.page.evaluate(() => {
    const el = document.querySelector('#update-progress');
    return [el.classList.contains('indeterminate'), el.style.getPropertyValue('--p')];
  });
  assert.deepEqual(await updateBar(), [true, '']);
  const steps = [
    [{ stage: 'verify', done: 5, total: 10, detail: '' }, [true, '']],
    [{ stage: 'update', done: 1048576, total: 4194304, detail: '' }, [false, '0.2500']],
    [{ stage: 'update', done: 5000000, total: 4194304, detail: '' }, [false, '1.0000']],
    [{ stage: 'update', done: 0, total: 0, detail: '' }, [true, '0']],
    [{ stage: 'update', done: 3, total: 9, detail: '' }, [false, '0.3333']],
  ];
  for (const [payload, expected] of steps) {
    await h.emit('progress', payload);
    assert.deepEqual(await updateBar(), expected, JSON.stringify(payload));
  }
  assert.equal((await h.page.getAttribute('#launch', 'data-state')), 'idle');
  await shot(h, 'updating');
  assert.equal((await h.commands()).includes('backend_config'), false);

  // A failed update: the snackbar, then connect replaces the update view.
  await h.release('apply_update', error('update_failed', 'checksum mismatch'));
  await h.waitForView('auth');
  assert.equal(await snackText(h), 'Не удалось обновить лаунчер. Попробуем при следующем запуске');
  assert.deepEqual(h.errors, []);
  await h.close();
});

const dialogOpen = (h) => h.page.evaluate(() => document.querySelector('#changelog-dialog').open);

test('the changelog is announced once after an update and stores the seen version when closed', async () => {
  // [seenVersion, own version, announced]
  const cases = [['', '0.2.3', true], ['0.2.2', '0.2.3', true], ['0.2.3', '0.2.3', false], ['0.2.3', '9.9.9', false]];
  for (const [seenVersion, version, announced] of cases) {
    const h = await openPage(browser, server, {
      answers: { startup: startup({ seenVersion }, { version }), save_settings: value({ ...SETTINGS, seenVersion: version }) },
    });
    await h.waitForView('auth');
    assert.equal(await dialogOpen(h), announced, `${seenVersion} ${version}`);
    if (announced) {
      const list = await h.page.evaluate(() => ({
        headings: [...document.querySelectorAll('#changelog-list h3')].map((el) => el.textContent),
        items: document.querySelectorAll('#changelog-list ul')[0].children.length,
      }));
      assert.deepEqual(list, {
        headings: ['0.2.3 2026-10-06', '0.2.2 2026-10-05', '0.2.1 2026-10-04', '0.2.0 2026-10-04'], items: 3,
      });
      await shot(h, 'changelog');
      if (seenVersion === '') await h.page.click('#changelog-dialog [data-close]');
      else await h.page.keyboard.press('Escape');
      await settled(h);
      assert.equal(await dialogOpen(h), false);
      // The save follows the dialog's close event, a task of its own that a loaded machine runs late.
      await until(h, () => window.__fake.log.some((e) => e.cmd === 'save_settings'));
      await settled(h);
      assert.deepEqual((await saves(h)).map((s) => s.seenVersion), ['0.2.3']);
    } else {
      assert.deepEqual(await saves(h), []);
    }
    await h.close();
  }
});

test('the changelog link opens the dialog at any time and closing it saves nothing', async () => {
  const h = await settingsPage();
  await h.page.click('#show-changelog');
  assert.equal(await dialogOpen(h), true);
  assert.equal(await h.page.locator('#changelog-list h3').count(), 4);
  await h.page.click('#changelog-dialog [data-close]');
  await settled(h);
  assert.equal(await dialogOpen(h), false);
  assert.deepEqual(await saves(h), []);
  await h.close();
});
