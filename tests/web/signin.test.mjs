// The sign-in view: configuration and banner, sign-in, registration and reset by code with the resend
// countdown, Google sign-in with the nick step, the backend address dialog, and late replies.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withBrowser, openPage, value, error, shellText, pending, ACCOUNT, SETTINGS,  } from './harness.mjs';

let server;
let browser;
withBrowser((s, b) => {
  server = s;
  browser = b;
});

const CONFIG = { allowRegister: true, googleClientId: 'client.apps' };
const T0 = Date.parse('2026-10-06T09:00:00Z');

// A signed-out page on the login panel; with `clock` the page's time moves only by runFor.
async function signedOut(answers = {}, { clock = false } = {}) {
  const h = await openPage(browser, server, {
    answers: { backend_config: value(CONFIG), ...answers },
    ...(clock ? { clock: { time: T0 } } : {}),
  });
  await h.waitForView('auth');
  return h;
}

const visible = (h, selector) => h.page.isVisible(selector);
const shownPanel = (h) => h.page.evaluate(() => document.querySelector('#auth .panel:not([hidden])')?.id);
const formError = (h, form) => h.page.evaluate((f) => {
  const box = document.querySelector(`${f} .form-error`);
  return box.hidden ? null : box.textContent;
}, form);
const snackText = (h) => h.page.evaluate(() => {
  const bar = document.getElementById('snackbar');
  return bar.hidden ? null : bar.querySelector('.snackbar-text').textContent;
});
const argsOf = async (h, cmd) => (await h.calls()).filter((c) => c.cmd === cmd).map((c) => c.args);
const invalidFields = (h, form) => h.page.evaluate((f) => [...document.querySelectorAll(`${f} .field`)]
  .filter((el) => el.classList.contains('invalid')).map((el) => el.querySelector('input').name), form);
const focused = (h) => h.page.evaluate(() => document.activeElement?.name ?? document.activeElement?.id ?? null);
const resendButtons = (h) => h.page.evaluate(() => [...document.querySelectorAll('#auth .resend')]
  .map((b) => ({ text: b.textContent, disabled: b.disabled })));
const flow = (h) => h.page.evaluate(async () => ({ ...(await import('./signin.js')).flow }));

async function fillForm(h, form, values) {
  for (const [name, text] of Object.entries(values)) await h.page.fill(`${form} input[name="${name}"]`, text);
}

async function submitForm(h, form, values) {
  await fillForm(h, form, values);
  await h.page.click(`${form} button[type="submit"]`);
}

test('the configuration decides the banner, the Google block and the registration tab', async () => {
  const cases = [
    { answer: value({ allowRegister: true, googleClientId: '' }), banner: false, google: false, closed: false },
    { answer: value({ allowRegister: true, googleClientId: null }), banner: false, google: false, closed: false },
    { answer: value({ allowRegister: false, googleClientId: 'id' }), banner: false, google: true, closed: true },
    { answer: error('network', 'connection refused'), banner: true, google: false, closed: false },
    { answer: shellText('no such command'), banner: true, google: false, closed: false },
  ];
  const h = await signedOut();
  for (const c of cases) {
    await h.answer('backend_config', c.answer);
    assert.equal(await h.run('signin.js', 'loadConfig'), !c.banner);
    const tab = await h.page.evaluate(() => {
      const t = document.querySelector('#auth-tabs [data-panel="register"]');
      return { disabled: t.disabled, title: t.getAttribute('title') };
    });
    assert.equal(await visible(h, '#offline'), c.banner, JSON.stringify(c));
    assert.equal(await visible(h, '#google-box'), c.google, JSON.stringify(c));
    assert.deepEqual(tab, c.closed ? { disabled: true, title: 'Регистрация сейчас закрыта' }
      : { disabled: false, title: null }, JSON.stringify(c));
  }
  assert.equal(await shownPanel(h), 'panel-login');
  assert.deepEqual(h.errors, []);
  await h.close();
});

test('the banner shows when the account cannot be asked, and its retry asks only for the configuration', async () => {
  const h = await signedOut({ backend_config: value(CONFIG), account: error('network', 'timed out') });
  assert.equal(await visible(h, '#offline'), true);
  assert.equal(await visible(h, '#google-box'), false);
  await h.answer('backend_config', error('network'));
  await h.page.click('#offline-retry');
  assert.equal(await visible(h, '#offline'), true);
  await h.answer('backend_config', value(CONFIG));
  await h.page.click('#offline-retry');
  assert.equal(await visible(h, '#offline'), false);
  assert.equal(await visible(h, '#google-box'), true);
  const commands = await h.commands();
  assert.deepEqual(commands.filter((c) => c === 'backend_config').length, 3);
  assert.deepEqual(commands.filter((c) => c === 'account').length, 1, 'the retry does not ask for the account');
  assert.equal(await h.view(), 'auth');
  await h.close();
});

test('sign-in sends the fields as typed, empties the form and enters', async () => {
  const h = await signedOut({ login: value(ACCOUNT) });
  assert.equal(await focused(h), 'login', 'the login panel focuses its first field');
  await submitForm(h, '#panel-login', { login: '  Steve_01 ', password: ' pass word ' });
  await h.waitForView('main');
  assert.deepEqual(await argsOf(h, 'login'), [{ login: '  Steve_01 ', password: ' pass word ' }]);
  assert.equal(await h.page.inputValue('#panel-login input[name="login"]'), '');
  assert.equal(await h.page.inputValue('#panel-login input[name="password"]'), '');
  assert.equal(await h.page.textContent('#play-name'), ACCOUNT.name);
  assert.deepEqual(h.errors, []);
  await h.close();
});

test('a refused sign-in shows the backend message only when it is the backend\'s', async () => {
  const markup = '<img src=x onerror="window.hacked=1"><b>Бан</b>';
  const cases = [
    [error('unauthorized', '', true), 'Неверный логин или пароль'],
    [error('unauthorized', 'Неверный пароль', true), 'Неверный пароль'],
    [error('conflict', 'Этот аккаунт входит через Google', true), 'Этот аккаунт входит через Google'],
    [error('banned', markup, true), markup],
    [error('network', 'error sending request for url', false),
      'Нет связи с сервером. Проверьте интернет и попробуйте ещё раз'],
    [error('unauthorized', 'session missing', false), 'Неверный логин или пароль'],
    [error('internal', 'panicked'), 'Что-то пошло не так. Попробуйте ещё раз'],
    [shellText('invalid args `password`'), 'Что-то пошло не так. Попробуйте ещё раз'],
  ];
  const h = await signedOut();
  for (const [answer, shown] of cases) {
    await h.answer('login', answer);
    await submitForm(h, '#panel-login', { login: 'steve', password: 'secret' });
    assert.equal(await formError(h, '#panel-login'), shown);
    assert.equal(await h.page.locator('#panel-login .form-error *').count(), 0, 'texts never become markup');
    assert.equal(await h.view(), 'auth');
    assert.equal(await shownPanel(h), 'panel-login');
    assert.equal(await h.page.inputValue('#panel-login input[name="login"]'), 'steve', 'fields stay');
    assert.equal(await h.page.evaluate(() => document.querySelector('#panel-login .loading')), null);
  }
  assert.equal(await h.page.evaluate(() => window.hacked), undefined);
  assert.deepEqual(h.errors, []);
  await h.close();
});

test('invalid input marks the fields, focuses the first and sends nothing', async () => {
  const cases = [
    { panel: 'login', values: { login: '', password: '' }, bad: ['login', 'password'] },
    { panel: 'login', values: { login: 'steve', password: '' }, bad: ['password'] },
    { panel: 'register', values: { name: 'bad-nick', email: 'a@b.c', password: '12345678' }, bad: ['name'] },
    { panel: 'register', values: { email: 'no-at', password: '1234567' }, raw: { name: 'a'.repeat(17) },
      bad: ['name', 'email', 'password'] },
    { panel: 'register', values: { name: 'Ник', email: 'a@b.c', password: '' }, bad: ['name', 'password'] },
    { panel: 'register-code', values: { code: '12345' }, bad: ['code'] },
    { panel: 'register-code', values: { code: '12a456' }, bad: ['code'] },
    { panel: 'reset', values: { email: 'nobody' }, bad: ['email'] },
    { panel: 'reset-code', values: { code: '', password: 'short' }, bad: ['code', 'password'] },
  ];
  const h = await signedOut();
  const before = (await h.commands()).length;
  for (const c of cases) {
    await h.run('signin.js', 'showPanel', c.panel);
    const form = `#panel-${c.panel}`;
    await fillForm(h, form, c.values);
    // Put in directly: typing cannot get past maxlength, but the pattern still refuses a 17th character.
    await h.page.evaluate(([f, values]) => {
      for (const [name, v] of Object.entries(values)) document.querySelector(`${f} input[name="${name}"]`).value = v;
    }, [form, c.raw ?? {}]);
    await h.page.click(`${form} button[type="submit"]`);
    assert.deepEqual(await invalidFields(h, form), c.bad, JSON.stringify(c));
    assert.equal(await focused(h), c.bad[0], JSON.stringify(c));
    assert.equal(await formError(h, form), null);
  }
  assert.equal((await h.commands()).length, before, 'no command was sent');
  // Typing into one marked field clears only its own mark.
  await h.page.type('#panel-reset-code input[name="code"]', '1');
  assert.deepEqual(await invalidFields(h, '#panel-reset-code'), ['password']);
  await h.close();
});

test('registration: code sent to the trimmed e-mail, confirmation enters and resets both forms', async () => {
  const h = await signedOut({ register_start: value(null), register_confirm: value(ACCOUNT) });
  await h.page.click('#auth-tabs [data-panel="register"]');
  assert.equal(await shownPanel(h), 'panel-register');
  assert.equal(await focused(h), 'name');
  // An e-mail input drops surrounding blanks itself, so "as typed" arrives without them.
  await submitForm(h, '#panel-register', { name: 'New_One', email: '  new@example.org ', password: 'longenough' });
  assert.deepEqual(await argsOf(h, 'register_start'),
    [{ name: 'New_One', email: 'new@example.org', password: 'longenough' }]);
  assert.equal(await shownPanel(h), 'panel-register-code');
  assert.equal(await h.page.evaluate(() => document.querySelector('#auth-tabs .selected').dataset.panel), 'register');
  assert.equal(await h.page.textContent('#panel-register-code .code-hint'),
    'Мы отправили код на new@example.org. Он действует 15 минут.');
  assert.deepEqual(await flow(h), { email: 'new@example.org', resendAt: (await flow(h)).resendAt,
    registration: { name: 'New_One', email: 'new@example.org', password: 'longenough' } });

  await h.answer('register_confirm', error('bad_code', 'Неверный код', true));
  await submitForm(h, '#panel-register-code', { code: '000000' });
  assert.equal(await formError(h, '#panel-register-code'), 'Неверный код');
  assert.equal(await shownPanel(h), 'panel-register-code');

  await h.answer('register_confirm', value(ACCOUNT));
  await submitForm(h, '#panel-register-code', { code: '123456' });
  await h.waitForView('main');
  assert.deepEqual(await argsOf(h, 'register_confirm'),
    [{ email: 'new@example.org', code: '000000' }, { email: 'new@example.org', code: '123456' }]);
  assert.equal((await flow(h)).registration, null);
  assert.deepEqual(await h.page.evaluate(() => ['name', 'email', 'password']
    .map((n) => document.querySelector(`#panel-register input[name="${n}"]`).value)), ['', '', '']);
  assert.equal(await h.page.inputValue('#panel-register-code input[name="code"]'), '');
  assert.deepEqual(h.errors, []);
  await h.close();
});

test('a refused registration stays on its panel with the flow untouched', async () => {
  const cases = [
    [error('name_taken', 'Ник занят', true), 'Ник занят'],
    [error('network', 'dns error'), 'Нет связи с сервером. Проверьте интернет и попробуйте ещё раз'],
  ];
  const h = await signedOut();
  await h.page.click('#auth-tabs [data-panel="register"]');
  for (const [answer, shown] of cases) {
    await h.answer('register_start', answer);
    await submitForm(h, '#panel-register', { name: 'Taken', email: 'a@b.c', password: '12345678' });
    assert.equal(await formError(h, '#panel-register'), shown);
    assert.equal(await shownPanel(h), 'panel-register');
    assert.deepEqual(await flow(h), { email: '', registration: null, resendAt: 0 });
  }
  await h.close();
});

test('resend countdown: both buttons count down every half second and open after 60 s', async () => {
  const h = await signedOut({ register_start: value(null) }, { clock: true });
  const page = h.page;
  await page.click('#auth-tabs [data-panel="register"]');
  await submitForm(h, '#panel-register', { name: 'Clocked', email: ' c@d.e ', password: '12345678' });
  const waiting = (s) => ({ text: `Отправить снова через ${s} с`, disabled: true });
  const open = { text: 'Отправить снова', disabled: false };
  assert.deepEqual(await resendButtons(h), [waiting(60), waiting(60)]);
  await page.clock.runFor(500);
  assert.deepEqual(await resendButtons(h), [waiting(60), waiting(60)]);
  await page.clock.runFor(500);
  assert.deepEqual(await resendButtons(h), [waiting(59), waiting(59)]);
  await page.clock.runFor(52000);
  assert.deepEqual(await resendButtons(h), [waiting(7), waiting(7)]);
  await page.clock.runFor(7000);
  assert.deepEqual(await resendButtons(h), [open, open]);
  await page.clock.runFor(5000);
  assert.deepEqual(await resendButtons(h), [open, open], 'the ticking has stopped');

  // A failed resend tells why and leaves the button usable.
  await h.answer('register_start', error('too_many', 'Слишком часто', true));
  await page.click('#panel-register-code .resend');
  assert.equal(await snackText(h), 'Слишком часто');
  assert.deepEqual(await resendButtons(h), [open, open]);

  // A successful one sends the registration again, says so and restarts the 60 s.
  await h.answer('register_start', value(null));
  await page.click('#panel-register-code .resend');
  assert.equal(await snackText(h), 'Код отправлен ещё раз');
  assert.deepEqual(await resendButtons(h), [waiting(60), waiting(60)]);
  assert.deepEqual((await argsOf(h, 'register_start')).slice(1),
    Array(2).fill({ name: 'Clocked', email: 'c@d.e', password: '12345678' }));

  // Back to the form and submitted again: a fresh code and a fresh countdown.
  await page.clock.runFor(20000);
  assert.deepEqual(await resendButtons(h), [waiting(40), waiting(40)]);
  await submitForm(h, '#panel-register-code', { code: '12345' });
  assert.deepEqual(await invalidFields(h, '#panel-register-code'), ['code']);
  await page.click('#panel-register-code [data-back="register"]');
  assert.equal(await page.inputValue('#panel-register input[name="name"]'), 'Clocked', 'the form kept its content');
  await page.click('#panel-register button[type="submit"]');
  assert.equal(await shownPanel(h), 'panel-register-code');
  assert.deepEqual(await resendButtons(h), [waiting(60), waiting(60)]);
  assert.equal(await page.inputValue('#panel-register-code input[name="code"]'), '', 'the code form is reset');
  assert.deepEqual(await invalidFields(h, '#panel-register-code'), [], 'with its marks');
  assert.deepEqual(h.errors, []);
  await h.close();
});

test('password reset: forgot copies an e-mail login, code to the trimmed address, done back at login', async () => {
  const h = await signedOut({ reset_start: value(null), reset_confirm: value(null) }, { clock: true });
  const page = h.page;
  const resetEmail = () => page.inputValue('#panel-reset input[name="email"]');
  await page.fill('#panel-login input[name="login"]', 'Steve_01');
  await page.click('#to-reset');
  assert.equal(await shownPanel(h), 'panel-reset');
  assert.equal(await resetEmail(), '', 'a nick is not copied');
  await page.fill('#panel-reset input[name="email"]', 'kept@x.org');
  await page.click('#panel-reset [data-back="login"]');
  await page.click('#to-reset');
  assert.equal(await resetEmail(), 'kept@x.org', 'a login without "@" leaves the field as it was');
  await page.click('#panel-reset [data-back="login"]');
  await page.fill('#panel-login input[name="login"]', ' steve@example.org ');
  await page.click('#to-reset');
  assert.equal(await resetEmail(), 'steve@example.org', 'copied (the e-mail input drops the blanks)');
  assert.equal(await page.evaluate(() => document.querySelector('#auth-tabs .selected').dataset.panel), 'login');

  await page.click('#panel-reset button[type="submit"]');
  assert.deepEqual(await argsOf(h, 'reset_start'), [{ email: 'steve@example.org' }]);
  assert.equal(await shownPanel(h), 'panel-reset-code');
  assert.equal(await page.textContent('#panel-reset-code .code-hint'),
    'Если такой аккаунт есть, код уже на steve@example.org.');

  await page.clock.runFor(60000);
  await page.click('#panel-reset-code .resend');
  assert.deepEqual((await argsOf(h, 'reset_start'))[1], { email: 'steve@example.org' }, 'a resend uses it trimmed');
  assert.equal(await snackText(h), 'Код отправлен ещё раз');

  await h.answer('reset_confirm', error('bad_code', 'Код устарел', true));
  await submitForm(h, '#panel-reset-code', { code: '654321', password: 'new password' });
  assert.equal(await formError(h, '#panel-reset-code'), 'Код устарел');
  assert.equal(await shownPanel(h), 'panel-reset-code');

  await h.answer('reset_confirm', value(null));
  await page.click('#panel-reset-code button[type="submit"]');
  assert.deepEqual((await argsOf(h, 'reset_confirm'))[1],
    { email: 'steve@example.org', code: '654321', password: 'new password' });
  assert.equal(await shownPanel(h), 'panel-login');
  assert.equal(await snackText(h), 'Пароль изменён. Войдите с новым паролем');
  assert.equal(await page.inputValue('#panel-reset-code input[name="code"]'), '');
  assert.equal(await h.view(), 'auth');
  assert.deepEqual(h.errors, []);
  await h.close();
});

test('Google: waiting message, then a sign-in; other failures in the snackbar', async () => {
  const h = await signedOut({ google_login: pending() });
  await h.page.click('#google');
  assert.equal(await snackText(h), 'Продолжите вход в браузере…');
  assert.equal(await h.page.evaluate(() => document.getElementById('google').classList.contains('loading')), true);
  await h.page.click('#google', { force: true });
  assert.deepEqual(await argsOf(h, 'google_login'), [{ name: null }], 'one sign-in at a time');
  await h.release('google_login', error('google_cancelled', 'timed out'));
  await h.page.waitForFunction(() => !document.getElementById('google').classList.contains('loading'));
  assert.equal(await snackText(h), 'Вход через Google отменён');
  assert.equal(await h.page.evaluate(() => document.getElementById('nick-dialog').open), false);

  await h.page.click('#google');
  await h.release('google_login', error('google_unavailable', 'token exchange: HTTP 400 Bad Request'));
  await h.page.waitForFunction(() => !document.getElementById('google').classList.contains('loading'));
  assert.equal(await snackText(h), 'Вход через Google сейчас недоступен');

  await h.page.click('#google');
  await h.release('google_login', value(ACCOUNT));
  await h.waitForView('main');
  assert.deepEqual(h.errors, []);
  await h.close();
});

test('Google: the first sign-in asks for a nick; refusals show in the dialog; a valid nick signs in', async () => {
  const h = await signedOut({ google_login: error('name_required', 'Нужен ник', true) });
  const dialogOpen = () => h.page.evaluate(() => document.getElementById('nick-dialog').open);
  await h.page.click('#google');
  assert.equal(await dialogOpen(), true);
  assert.equal(await formError(h, '#nick-dialog'), null);
  for (const nick of ['a'.repeat(17), 'bad-nick', '']) {
    await h.page.evaluate((v) => { document.querySelector('#nick-dialog input[name="name"]').value = v; }, nick);
    await h.page.click('#nick-dialog button[type="submit"]');
    assert.deepEqual(await invalidFields(h, '#nick-dialog'), ['name'], nick);
  }
  assert.equal((await argsOf(h, 'google_login')).length, 1, 'refused nicks send nothing');

  await h.answer('google_login', error('conflict', 'Ник уже занят', true));
  await submitForm(h, '#nick-dialog', { name: 'Taken_1' });
  assert.equal(await formError(h, '#nick-dialog'), 'Ник уже занят');
  assert.equal(await dialogOpen(), true);
  assert.notEqual(await snackText(h), 'Ник уже занят', 'a failure with the dialog open stays in it');

  // Asked for a nick again: the dialog is reset, its error hidden.
  await h.answer('google_login', error('name_required', '', true));
  await submitForm(h, '#nick-dialog', { name: 'Again_1' });
  assert.equal(await dialogOpen(), true);
  assert.equal(await h.page.inputValue('#nick-dialog input[name="name"]'), '');
  assert.equal(await formError(h, '#nick-dialog'), null);

  await h.answer('google_login', value(ACCOUNT));
  await submitForm(h, '#nick-dialog', { name: 'Fresh_Nick' });
  await h.waitForView('main');
  assert.equal(await dialogOpen(), false);
  assert.deepEqual((await argsOf(h, 'google_login')).map((a) => a.name),
    [null, 'Taken_1', 'Again_1', 'Fresh_Nick']);

  // Cancel only closes the dialog.
  const h2 = await signedOut({ google_login: error('name_required', '', true) });
  await h2.page.click('#google');
  await h2.page.click('#nick-dialog [data-close]');
  assert.equal(await h2.page.evaluate(() => document.getElementById('nick-dialog').open), false);
  assert.equal((await argsOf(h2, 'google_login')).length, 1);
  assert.deepEqual([...h.errors, ...h2.errors], []);
  await h.close();
  await h2.close();
});

test('backend address dialog: current address, default without saving, empty refused, save reconnects', async () => {
  const moved = { ...SETTINGS, backendUrl: 'https://other.example' };
  const h = await signedOut({ save_settings: value(moved) });
  const url = '#server-dialog input[name="url"]';
  const open = () => h.page.evaluate(() => document.getElementById('server-dialog').open);
  await h.page.click('#open-server');
  assert.equal(await open(), true);
  assert.equal(await h.page.inputValue(url), SETTINGS.backendUrl);
  await h.page.fill(url, '');
  await h.page.click('#server-dialog button[type="submit"]');
  assert.equal(await open(), true);
  assert.deepEqual(await invalidFields(h, '#server-dialog'), ['url']);
  await h.page.click('#server-default');
  assert.equal(await h.page.inputValue(url), 'https://api.hollowmere.net');
  assert.deepEqual(await invalidFields(h, '#server-dialog'), []);
  assert.equal((await h.commands()).includes('save_settings'), false, 'the default button saves nothing');
  await h.page.click('#server-dialog [data-close]');
  assert.equal(await open(), false);

  const before = (await h.commands()).length;
  await h.page.click('#open-server');
  await h.page.fill(url, '  other.example/ ');
  await h.page.click('#server-dialog button[type="submit"]');
  assert.equal(await open(), false);
  await h.page.waitForFunction(() => window.__fake.log.filter((e) => e.cmd === 'account').length === 2);
  const after = (await h.calls()).slice(before);
  assert.deepEqual(after.map((c) => c.cmd), ['save_settings', 'backend_config', 'account']);
  assert.equal(after[0].args.settings.backendUrl, '  other.example/ ', 'sent as typed; the native side normalises');
  assert.equal(await h.view(), 'auth');
  assert.deepEqual(h.errors, []);
  await h.close();
});

test('a form waiting for its command is not sent again, by Enter or by a click', async () => {
  const cases = [
    { panel: 'login', cmd: 'login', values: { login: 'steve', password: 'secret' } },
    { panel: 'register', cmd: 'register_start', values: { name: 'New_One', email: 'a@b.c', password: '12345678' } },
    { panel: 'reset', cmd: 'reset_start', values: { email: 'a@b.c' } },
  ];
  const h = await signedOut({ login: pending(), register_start: pending(), reset_start: pending() });
  for (const { panel, cmd, values } of cases) {
    await h.run('signin.js', 'showPanel', panel);
    const form = `#panel-${panel}`;
    await fillForm(h, form, values);
    const field = `${form} input[name="${Object.keys(values).at(-1)}"]`;
    for (let i = 0; i < 3; i += 1) await h.page.press(field, 'Enter');
    await h.page.click(`${form} button[type="submit"]`, { force: true });
    assert.equal((await argsOf(h, cmd)).length, 1, `${panel}: one ${cmd}`);
    await h.release(cmd, error('network'));
    await h.page.waitForFunction((f) => !document.querySelector(`${f} .form-error`).hidden, form);
    await h.page.press(field, 'Enter');
    assert.equal((await argsOf(h, cmd)).length, 2, `${panel}: once answered, Enter sends again`);
    await h.release(cmd, error('network'));
  }
  assert.deepEqual(h.errors, []);
  await h.close();
});

test('a code that comes after the player left its form starts the countdown, and going back shows the code panel',
  async () => {
  const cases = [
    { open: '#auth-tabs [data-panel="register"]', form: '#panel-register', cmd: 'register_start',
      values: { name: 'Late', email: ' late@x.org ', password: '12345678' }, leave: '#auth-tabs [data-panel="login"]',
      code: 'panel-register-code', hint: 'Мы отправили код на late@x.org. Он действует 15 минут.',
      registration: { name: 'Late', email: 'late@x.org', password: '12345678' } },
    { open: '#to-reset', form: '#panel-reset', cmd: 'reset_start', values: { email: 'late@x.org' },
      leave: '#panel-reset [data-back="login"]', code: 'panel-reset-code',
      hint: 'Если такой аккаунт есть, код уже на late@x.org.', registration: null },
  ];
  for (const c of cases) {
    const h = await signedOut({ [c.cmd]: pending() });
    await h.page.click(c.open);
    await submitForm(h, c.form, c.values);
    await h.page.click(c.leave);
    await h.release(c.cmd, value(null));
    await h.page.waitForFunction((f) => !document.querySelector(`${f} .loading`), c.form);
    assert.equal(await shownPanel(h), 'panel-login', `${c.cmd}: the player is not moved`);
    const stored = await flow(h);
    assert.deepEqual({ ...stored, resendAt: 0 }, { email: 'late@x.org', registration: c.registration, resendAt: 0 });
    assert.ok(stored.resendAt > Date.now(), `${c.cmd}: the countdown runs`);
    assert.deepEqual((await resendButtons(h)).map((b) => b.disabled), [true, true]);

    await h.page.click(c.open);
    assert.equal(await shownPanel(h), c.code, c.cmd);
    assert.equal(await h.page.textContent(`#${c.code} .code-hint`), c.hint);
    await h.page.click(`#${c.code} [data-back]`);
    assert.equal(await shownPanel(h), c.form.slice(1), `${c.cmd}: back shows the form again`);
    assert.equal((await argsOf(h, c.cmd)).length, 1, `${c.cmd}: one e-mail`);
    assert.deepEqual(h.errors, []);
    await h.close();
  }

  // A reset code sent meanwhile owns the flow: the late registration code does not take it over.
  const h = await signedOut({ register_start: pending(), reset_start: value(null) });
  await h.page.click('#auth-tabs [data-panel="register"]');
  await submitForm(h, '#panel-register', { name: 'Late', email: 'late@x.org', password: '12345678' });
  await h.page.click('#auth-tabs [data-panel="login"]');
  await h.page.click('#to-reset');
  await submitForm(h, '#panel-reset', { email: 'reset@x.org' });
  await h.release('register_start', value(null));
  await h.page.waitForFunction(() => !document.querySelector('#panel-register .loading'));
  assert.equal(await shownPanel(h), 'panel-reset-code');
  assert.deepEqual({ ...(await flow(h)), resendAt: 0 }, { email: 'reset@x.org', registration: null, resendAt: 0 });
  await h.page.click('#auth-tabs [data-panel="register"]');
  assert.equal(await shownPanel(h), 'panel-register');
  await h.close();
});

test('late replies: a changed backend, a left view or a switched panel decide nothing', async () => {
  const moved = { ...SETTINGS, backendUrl: 'https://other.example' };
  const changeBackend = async (h) => {
    await h.page.click('#open-server');
    await h.page.fill('#server-dialog input[name="url"]', 'other.example');
    await h.page.click('#server-dialog button[type="submit"]');
    await h.page.waitForFunction(() => window.__fake.log.filter((e) => e.cmd === 'backend_config').length === 2);
  };

  // A sign-in answered by the old backend after the address changed.
  let h = await signedOut({ login: pending(), save_settings: value(moved) });
  await submitForm(h, '#panel-login', { login: 'steve', password: 'secret' });
  await changeBackend(h);
  await h.release('login', value(ACCOUNT));
  await h.page.waitForFunction(() => !document.querySelector('#panel-login .loading'));
  assert.equal(await h.view(), 'auth');
  assert.equal(await h.page.inputValue('#panel-login input[name="login"]'), 'steve');
  await h.close();

  // A refusal of the old backend is not shown either.
  h = await signedOut({ login: pending(), save_settings: value(moved) });
  await submitForm(h, '#panel-login', { login: 'steve', password: 'secret' });
  await changeBackend(h);
  await h.release('login', error('unauthorized', 'старый сервер', true));
  await h.page.waitForFunction(() => !document.querySelector('#panel-login .loading'));
  assert.equal(await formError(h, '#panel-login'), null);
  await h.close();

  // A reset confirmed after the player went back: told, but not moved.
  h = await signedOut({ reset_start: value(null), reset_confirm: pending() });
  await h.page.click('#to-reset');
  await submitForm(h, '#panel-reset', { email: 'a@b.c' });
  await submitForm(h, '#panel-reset-code', { code: '123456', password: '12345678' });
  await h.page.click('#panel-reset-code [data-back="reset"]');
  await h.release('reset_confirm', value(null));
  await h.page.waitForFunction(() => !document.querySelector('#panel-reset-code .loading'));
  assert.equal(await shownPanel(h), 'panel-reset');
  assert.equal(await snackText(h), 'Пароль изменён. Войдите с новым паролем');
  await h.close();

  // Google answering "name_required" after the address changed opens no dialog; nor does it sign in later.
  h = await signedOut({ google_login: pending(), save_settings: value(moved) });
  await h.page.click('#google');
  await changeBackend(h);
  await h.release('google_login', error('name_required', '', true));
  await h.page.waitForFunction(() => !document.getElementById('google').classList.contains('loading'));
  assert.equal(await h.page.evaluate(() => document.getElementById('nick-dialog').open), false);
  await h.close();

  // Google answering after the player had signed in another way and signed out again.
  h = await signedOut({ google_login: pending(), login: value(ACCOUNT) });
  await h.page.click('#google');
  await submitForm(h, '#panel-login', { login: 'steve', password: 'secret' });
  await h.waitForView('main');
  await h.run('app.js', 'leave');
  await h.release('google_login', value({ ...ACCOUNT, name: 'Other' }));
  await h.page.waitForFunction(() => !document.getElementById('google').classList.contains('loading'));
  assert.equal(await h.view(), 'auth');
  await h.close();

  // The new backend's account answering after the player has signed in there: the sign-in stands.
  h = await signedOut({ save_settings: value(moved), login: value(ACCOUNT) });
  await h.answer('account', pending());
  await changeBackend(h);
  await h.page.waitForFunction(() => window.__fake.waiting().includes('account'));
  await submitForm(h, '#panel-login', { login: 'steve', password: 'secret' });
  await h.waitForView('main');
  await h.release('account', value(null));
  await h.page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 50)));
  assert.equal(await h.view(), 'main');
  assert.deepEqual(await h.page.evaluate(async () => (await import('./page.js')).state.account), ACCOUNT);
  await h.close();

  // Two configuration questions: the later one decides, even when the earlier one answers last.
  h = await signedOut({ backend_config: error('network') });
  await h.answer('backend_config', [pending(), value({ allowRegister: false, googleClientId: 'id' })]);
  await h.page.click('#offline-retry');
  await h.page.click('#offline-retry');
  assert.equal(await visible(h, '#offline'), false);
  await h.release('backend_config', error('network'));
  await h.page.waitForFunction(() => window.__fake.waiting().length === 0);
  assert.equal(await visible(h, '#offline'), false);
  assert.equal(await visible(h, '#google-box'), true);
  assert.deepEqual(h.errors, []);
  await h.close();
});
