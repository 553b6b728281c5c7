// The page frame: start sequence, connect, error texts, snackbar, forms, views and shapes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withBrowser, openPage, value, error, shellText, pending, ACCOUNT, STARTUP } from './harness.mjs';

let server;
let browser;
withBrowser((s, b) => {
  server = s;
  browser = b;
});

const appState = (h, key) => h.page.evaluate(async (k) => (await import('./page.js')).state[k], key);

test('start sequence subscribes, then asks startup, the update, the configuration and the account', async () => {
  const h = await openPage(browser, server, { answers: { account: value(ACCOUNT) } });
  await h.waitForView('main');
  const log = await h.log();
  const order = log.map((e) => e.listen ? `listen:${e.listen}` : e.cmd);
  assert.deepEqual(order.slice(0, 6),
    ['listen:progress', 'listen:game', 'startup', 'check_update', 'backend_config', 'account']);
  assert.deepEqual(log.find((e) => e.cmd === 'startup').args, {});
  assert.equal(await appState(h, 'settings').then((s) => s.backendUrl), STARTUP.settings.backendUrl);
  assert.equal(await h.page.textContent('#play-name'), ACCOUNT.name);
  assert.equal(await h.page.isVisible('#page-play'), true);
  assert.deepEqual(h.outside, []);
  assert.deepEqual(h.errors, []);
  await h.close();
});

test('with a game running at start no update is looked for and the launch bar shows running', async () => {
  const h = await openPage(browser, server, { answers: { startup: value({ ...STARTUP, busy: true }) } });
  await h.waitForView('auth');
  const commands = await h.commands();
  assert.equal(commands.includes('check_update'), false);
  assert.deepEqual(commands.slice(0, 3), ['startup', 'backend_config', 'account']);
  assert.equal(await h.page.getAttribute('#launch', 'data-state'), 'running');
  await h.close();
});

test('no view shows until the update check has answered', async () => {
  const h = await openPage(browser, server, { answers: { check_update: pending() }, wait: false });
  await h.page.waitForFunction(() => window.__fake.waiting().includes('check_update'));
  assert.equal(await h.view(), null);
  assert.equal((await h.commands()).includes('backend_config'), false);
  await h.release('check_update', value(null));
  await h.waitForView('auth');
  await h.close();
});

test('while the three start calls take 10 s each the start-up mark shows in the theme, and goes with the first view',
  async () => {
    const h = await openPage(browser, server, {
      answers: {
        startup: value({ ...STARTUP, settings: { ...STARTUP.settings, colorMode: 'manual', hue: 150 } }),
        check_update: pending(), backend_config: pending(), account: pending(),
      },
      clock: true,
      wait: false,
    });
    // Visible: the mark's colour, which must be the theme's (the hue moves it off the style sheet's own).
    const mark = () => h.page.evaluate(() => {
      const el = document.querySelector('#starting .start-mark');
      return el.checkVisibility() ? getComputedStyle(el.querySelector('.logo-back')).fill : null;
    });
    // The clock stands still: no timer of the page has run when the mark shows.
    await h.page.waitForFunction(() => document.querySelector('#starting .start-mark').checkVisibility());
    const themed = await h.page.evaluate(() => {
      const probe = document.createElement('i');
      probe.style.color = 'var(--primary-container)';
      document.body.append(probe);
      const colour = getComputedStyle(probe).color;
      probe.remove();
      return colour;
    });
    assert.notEqual(themed, 'rgb(123, 41, 73)');
    const answers = [['check_update', value(null)],
      ['backend_config', value({ allowRegister: true, googleClientId: '' })], ['account', value(ACCOUNT)]];
    for (const [cmd, answer] of answers) {
      await h.page.waitForFunction((c) => window.__fake.waiting().includes(c), cmd);
      assert.deepEqual(await h.waiting(), [cmd]);
      await h.page.clock.runFor(10000);
      assert.equal(await h.view(), null, `no view while ${cmd} is on its way`);
      assert.equal(await mark(), themed, `the mark while ${cmd} is on its way`);
      await h.release(cmd, answer);
    }
    await h.waitForView('main');
    assert.deepEqual((await h.commands()).slice(0, 4), ['startup', 'check_update', 'backend_config', 'account']);
    assert.equal(await mark(), null);
    // Gone means still: none of its motion runs on behind the view.
    assert.equal(await h.page.evaluate(() => document.getAnimations()
      .filter((a) => a.effect?.target?.closest?.('#starting')).length), 0);
    assert.deepEqual(h.errors, []);
    await h.close();
  });

test('a rejected startup ends the start sequence with no view', async () => {
  const h = await openPage(browser, server, { answers: { startup: shellText('no such command') }, wait: false });
  await h.page.waitForFunction(() => window.__fake.log.some((e) => e.cmd === 'startup'));
  await h.page.waitForTimeout(200);
  assert.equal(await h.view(), null);
  assert.deepEqual(await h.commands(), ['startup']);
  await h.close();
});

test('connect: account null, account failing, configuration failing', async (t) => {
  const cases = [
    { name: 'account null', answers: { account: value(null) }, config: true, account: true },
    { name: 'account fails', answers: { account: error('network', 'timed out') }, config: false, account: true },
    { name: 'config fails', answers: { backend_config: error('network', 'x') }, config: false, account: false },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const h = await openPage(browser, server, { answers: c.answers });
      await h.waitForView('auth');
      assert.equal((await appState(h, 'config')) !== null, c.config);
      assert.equal((await h.commands()).includes('account'), c.account);
      assert.equal(await appState(h, 'account'), null);
      await h.close();
    });
  }
});

test('errorText picks the backend message, the table text or the unknown text', async () => {
  const h = await openPage(browser, server);
  const cases = [
    [{ code: 'conflict', message: 'Ник уже занят', backend: true }, 'Ник уже занят'],
    [{ code: 'io', message: 'disk full', backend: false }, 'Не удалось записать файлы. Проверьте свободное место и права на папку игры'],
    [{ code: 'unauthorized', message: '', backend: true }, 'Неверный логин или пароль'],
    [{ code: 'internal', message: 'boom', backend: false }, 'Что-то пошло не так. Попробуйте ещё раз'],
    [{ code: 'update_failed', message: 'x', backend: false }, 'Что-то пошло не так. Попробуйте ещё раз'],
    [{ code: 'toString', message: '', backend: false }, 'Что-то пошло не так. Попробуйте ещё раз'],
    [{ message: 'no code', backend: false }, 'Что-то пошло не так. Попробуйте ещё раз'],
    ['invalid args for command login: missing field', 'Что-то пошло не так. Попробуйте ещё раз'],
    [null, 'Что-то пошло не так. Попробуйте ещё раз'],
  ];
  for (const [input, expected] of cases) {
    assert.equal(await h.run('page.js', 'errorText', input), expected, JSON.stringify(input));
  }
  await h.close();
});

test('text walks the table and yields the key when a part is missing', async () => {
  const h = await openPage(browser, server);
  assert.equal(await h.run('page.js', 'text', 'settings.afterHints.keep'), 'Лаунчер остаётся открытым');
  assert.equal(await h.run('page.js', 'text', 'auth.nope'), 'auth.nope');
  assert.equal(await h.run('page.js', 'text', 'settings.afterHints'), 'settings.afterHints');
  assert.equal(await h.run('page.js', 'text', 'brand.length'), 'brand.length');
  assert.equal(await h.page.textContent('[data-t="update.title"]'), 'Обновляем лаунчер');
  assert.equal(await h.page.getAttribute('.rail-item[data-page="settings"]', 'data-tip'), 'Настройки');
  assert.equal(await h.page.getAttribute('.rail-item[data-page="settings"]', 'aria-label'), 'Настройки');
  await h.close();
});

test('failed: an expired session returns to the sign-in view, other errors go to the snackbar', async () => {
  const h = await openPage(browser, server, { answers: { account: value(ACCOUNT) } });
  await h.waitForView('main');
  await h.run('page.js', 'failed', { code: 'already_running', message: 'busy', backend: false });
  assert.equal(await h.view(), 'main');
  assert.equal(await h.page.textContent('.snackbar-text'), 'Игра уже запускается или запущена');
  await h.run('page.js', 'failed', { code: 'unauthorized', message: '', backend: true });
  assert.equal(await h.view(), 'auth');
  assert.equal(await appState(h, 'account'), null);
  assert.equal(await h.page.textContent('.snackbar-text'), 'Сессия истекла, войдите снова');
  await h.close();
});

test('snackbar: a new message replaces the old with its own full time; an action hides it first', async () => {
  const h = await openPage(browser, server, { clock: true });
  const page = h.page;
  const shown = () => page.evaluate(() => !document.getElementById('snackbar').hidden);
  await h.run('page.js', 'snack', 'один');
  await page.clock.runFor(3000);
  await h.run('page.js', 'snack', 'два');
  assert.equal(await page.textContent('.snackbar-text'), 'два');
  assert.equal(await page.isVisible('#snackbar button'), false);
  await page.clock.runFor(4000);
  assert.equal(await shown(), true, 'the second message keeps its own 5000 ms');
  await page.clock.runFor(1100);
  assert.equal(await shown(), false);

  await page.evaluate(async () => {
    const { snack } = await import('./page.js');
    window.ran = [];
    snack('с действием', { label: 'Логи', run: () => window.ran.push(!document.getElementById('snackbar').hidden) });
  });
  assert.equal(await page.textContent('#snackbar button'), 'Логи');
  await page.clock.runFor(8000);
  assert.equal(await shown(), true, 'a message with an action stays 9000 ms');
  await page.click('#snackbar button');
  assert.deepEqual(await page.evaluate(() => window.ran), [false]);
  assert.equal(await shown(), false);
  await h.close();
});

test('snackbar replays its entry animation for every message', async () => {
  const h = await openPage(browser, server);
  const result = await h.page.evaluate(async () => {
    const { snack } = await import('./page.js');
    const entry = () => document.getElementById('snackbar').getAnimations().filter((a) => a.animationName === 'snack-in');
    snack('один');
    const [first] = entry();
    first.finish();
    const afterFinish = entry().length;
    snack('два');
    const second = entry();
    return { afterFinish, count: second.length, fresh: second[0] !== first, time: second[0]?.currentTime ?? -1 };
  });
  assert.equal(result.afterFinish, 0);
  assert.equal(result.count, 1);
  assert.equal(result.fresh, true);
  assert.ok(result.time >= 0 && result.time < 250, `started ${result.time} ms ago`);
  await h.close();
});

test('forms: two bad fields are marked, the first focused; typing clears only its mark; pending shows loading', async () => {
  const h = await openPage(browser, server);
  const page = h.page;
  await page.evaluate(async () => {
    const form = document.createElement('form');
    form.id = 'test-form';
    form.noValidate = true;
    form.innerHTML = `
      <label class="field"><input name="login" required maxlength="16" placeholder=" "></label>
      <label class="field"><input name="email" type="email" required placeholder=" "></label>
      <p class="form-error" hidden></p>
      <div class="actions"><button type="submit" class="btn filled">Go</button></div>`;
    document.getElementById('auth').append(form);
    const { onSubmit } = await import('./page.js');
    window.sent = [];
    window.finish = null;
    onSubmit(form, (fields) => {
      window.sent.push(fields);
      return new Promise((resolve, reject) => { window.finish = { resolve, reject }; });
    });
  });
  const marks = () => page.$$eval('#test-form .field', (fields) => fields.map((f) => f.classList.contains('invalid')));
  await page.fill('#test-form [name=email]', 'not-an-address');
  await page.press('#test-form [name=email]', 'Enter');
  assert.deepEqual(await marks(), [true, true]);
  assert.equal(await page.evaluate(() => document.activeElement.name), 'login');
  assert.deepEqual(await page.evaluate(() => window.sent), []);
  await page.fill('#test-form [name=login]', '  Steve ');
  assert.deepEqual(await marks(), [false, true]);

  await page.fill('#test-form [name=email]', 'a@b.cd');
  await page.click('#test-form button');
  assert.deepEqual(await page.evaluate(() => window.sent), [{ login: '  Steve ', email: 'a@b.cd' }]);
  const button = '#test-form button';
  assert.equal(await page.$eval(button, (b) => b.classList.contains('loading')), true);
  assert.equal(await page.$eval(button, (b) => getComputedStyle(b).pointerEvents), 'none');
  await page.evaluate(() => window.finish.reject({ code: 'conflict', message: 'Почта уже занята', backend: true }));
  await page.waitForFunction(() => !document.querySelector('#test-form button').classList.contains('loading'));
  assert.equal(await page.textContent('#test-form .form-error'), 'Почта уже занята');
  assert.equal(await page.isVisible('#test-form .form-error'), true);
  await h.close();
});

test('context menu only in inputs', async () => {
  const h = await openPage(browser, server);
  const page = h.page;
  await page.evaluate(() => {
    const input = document.createElement('input');
    input.id = 'probe';
    document.getElementById('auth').append(input);
  });
  const cancelled = (selector) => page.evaluate((s) => {
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    document.querySelector(s).dispatchEvent(event);
    return event.defaultPrevented;
  }, selector);
  assert.equal(await cancelled('#probe'), false);
  assert.equal(await cancelled('#auth'), true);
  assert.equal(await cancelled('body'), true);
  await h.close();
});

test('showPage marks the rail item and never the avatar; show keeps one view', async () => {
  const h = await openPage(browser, server, { answers: { account: value(ACCOUNT) } });
  await h.waitForView('main');
  await h.page.click('.rail-avatar');
  const selected = () => h.page.$$eval('.rail-item.selected, .rail-avatar.selected', (els) => els.map((e) => e.dataset.page));
  assert.deepEqual(await selected(), ['account']);
  assert.equal(await h.page.isVisible('#page-account'), true);
  assert.equal(await h.page.isVisible('#page-play'), false);
  await h.page.click('.rail-item[data-page="settings"]');
  assert.deepEqual(await selected(), ['settings']);
  assert.ok((await h.commands()).includes('java_info'), 'the settings page refreshes the Java line');
  await h.run('page.js', 'show', 'updating');
  assert.deepEqual(await h.page.$$eval('.view', (vs) => vs.filter((v) => !v.hidden).map((v) => v.id)), ['updating']);
  await h.close();
});

test('drawShapes: cookie paths of 240 points and the wave of 601 points', async () => {
  const h = await openPage(browser, server);
  const result = await h.page.evaluate(async () => {
    const { shapePath, SHAPES } = await import('./shapes.js');
    const path = shapePath(SHAPES.cookie9);
    const wave = document.querySelector('svg.wave path').getAttribute('d');
    const unfilled = [...document.querySelectorAll('svg[data-shape]')].filter((s) => !s.querySelector('path')).length;
    return { path, wave, unfilled, onPage: document.querySelector('[data-shape="cookie9"] path').getAttribute('d') };
  });
  assert.equal(result.unfilled, 0);
  assert.equal(result.onPage, result.path);
  assert.match(result.path, /^M100\.00,0\.00L99\.79,2\.61L/);
  assert.ok(result.path.endsWith('Z'));
  assert.equal(result.path.slice(1, -1).split('L').length, 240);
  const waves = result.wave.slice(1).split('L');
  assert.equal(waves.length, 601);
  assert.deepEqual([waves[0], waves[1], waves[600]], ['0,6.00', '4,7.53', '2400,6.00']);
  assert.ok(!result.wave.endsWith('Z'));
  await h.close();
});
