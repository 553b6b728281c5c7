// The account page: skin try-on checks, apply, remove, the arm model, failures, password change and sign-out.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withBrowser, openPage, value, error, pending, ACCOUNT } from './harness.mjs';
import { encodePng, pngOfSize, solid, noise, paintedSkin, encodeBmp } from './images.mjs';
import { ru } from '../../web/strings.js';

let server;
let browser;
withBrowser((s, b) => {
  server = s;
  browser = b;
});

const SAVED = paintedSkin('light').toString('base64');
const WITH_SKIN = { ...ACCOUNT, skin: { png: SAVED, slim: false } };
const NEW_SKIN = paintedSkin('dark');

const appState = (h, key) => h.page.evaluate(async (k) => (await import('./page.js')).state[k], key);
const pendingSkin = (h) => h.page.evaluate(async () => {
  const { pending } = (await import('./page.js')).state;
  return pending && { png: pending.png, slim: pending.slim };
});

const snackbarSays = (h, message) => h.page.waitForFunction(
  (t) => document.querySelector('.snackbar-text').textContent === t, message);

async function accountPage(h) {
  await h.waitForView('main');
  await h.page.click('.rail-item[data-page=account]');
  await h.page.waitForSelector('#page-account:not([hidden])');
}

// Chooses a file through the picker (or drops it on the stage) and waits for the outcome: the snackbar's
// text when it refused the file, or null when the try-on bar shows it.
async function choose(h, { name = 'skin.png', mimeType = 'image/png', buffer }, how = 'picker') {
  await h.page.evaluate(() => {
    document.querySelector('#snackbar').hidden = true;
    document.querySelector('#skin-pending').hidden = true;
  });
  if (how === 'picker') {
    await h.page.setInputFiles('#skin-file', { name, mimeType, buffer });
  } else {
    await h.page.evaluate(([name, type, base64]) => {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const transfer = new DataTransfer();
      transfer.items.add(new File([bytes], name, { type }));
      const stage = document.querySelector('#skin-stage');
      for (const kind of ['dragenter', 'dragover']) {
        stage.dispatchEvent(new DragEvent(kind, { bubbles: true, cancelable: true, dataTransfer: transfer }));
      }
      window.__dragover = stage.classList.contains('dragover');
      stage.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: transfer }));
    }, [name, mimeType, buffer.toString('base64')]);
  }
  await h.page.waitForFunction(() => !document.querySelector('#snackbar').hidden
    || !document.querySelector('#skin-pending').hidden);
  return h.page.evaluate(() => (document.querySelector('#snackbar').hidden
    ? null : document.querySelector('.snackbar-text').textContent));
}

const skin64 = noise(64, 64, 7);
const green = (w, h) => encodePng(w, h, solid(w, h, [10, 120, 40]));
const { skinTooBig, skinWrongSize } = ru.account;
const CASES = [
  { what: 'a 64 × 64 PNG of exactly 24000 bytes', file: { buffer: pngOfSize(64, 64, skin64, 24000) }, refused: null },
  { what: 'a 64 × 64 PNG of 24001 bytes', file: { buffer: pngOfSize(64, 64, skin64, 24001) }, refused: skinTooBig },
  { what: 'a 64 × 32 PNG', file: { buffer: green(64, 32) }, refused: skinWrongSize },
  { what: 'a 128 × 128 PNG', file: { buffer: green(128, 128) }, refused: skinWrongSize },
  { what: 'a text file named .png', file: { buffer: Buffer.from('not a picture at all') }, refused: skinWrongSize },
  { what: 'a 64 × 64 BMP offered as PNG', file: { buffer: encodeBmp(64, 64, [200, 30, 30]) }, refused: skinWrongSize },
  { what: 'a 64 × 64 PNG without type or extension', file: { name: 'skin', mimeType: '', buffer: NEW_SKIN },
    refused: null },
];

test('try-on checks: the size limit, 64 × 64 only, and PNG only, by picker and by drop', async () => {
  const h = await openPage(browser, server, { answers: { account: value(WITH_SKIN) } });
  await accountPage(h);
  for (const how of ['picker', 'drop']) {
    for (const { what, file, refused } of CASES) {
      const outcome = await choose(h, file, how);
      assert.equal(outcome, refused, `${what} (${how})`);
      const pending = await pendingSkin(h);
      if (refused === null) {
        assert.equal(pending.png, file.buffer.toString('base64'), `${what}: the file's own Base64`);
        await h.page.click('#skin-cancel');
        assert.equal(await pendingSkin(h), null);
      } else {
        assert.equal(pending, null, `${what}: nothing is tried on`);
      }
    }
  }
  assert.equal(await h.page.evaluate(() => window.__dragover), true, 'dragging over the stage marks it');
  assert.equal(await h.page.evaluate(() => document.querySelector('#skin-stage').classList.contains('dragover')),
    false);
  const sent = (await h.commands()).filter((c) => c === 'set_skin' || c === 'clear_skin');
  assert.deepEqual(sent, [], 'trying on sends nothing');
  assert.deepEqual(h.errors, []);
  await h.close();
});

test('a refused file keeps the try-on shown; a second file keeps the arm model chosen for the first', async () => {
  const h = await openPage(browser, server, { answers: { account: value(WITH_SKIN) } });
  await accountPage(h);
  assert.equal(await choose(h, { buffer: NEW_SKIN }), null);
  assert.equal(await h.page.isVisible('.stage-hint'), false);
  assert.equal(await h.page.isDisabled('#skin-remove'), true, 'no removing while trying on');
  await h.page.click('#skin-model [data-slim="1"]');
  assert.deepEqual(await pendingSkin(h), { png: NEW_SKIN.toString('base64'), slim: true });
  assert.equal(await h.page.getAttribute('#skin-model [data-slim="1"]', 'class'), 'seg-item selected');

  assert.equal(await choose(h, { buffer: Buffer.from('junk') }), ru.account.skinWrongSize);
  assert.deepEqual(await pendingSkin(h), { png: NEW_SKIN.toString('base64'), slim: true });

  const second = paintedSkin('light');
  assert.equal(await choose(h, { buffer: second }), null);
  assert.deepEqual(await pendingSkin(h), { png: second.toString('base64'), slim: true });
  assert.equal((await h.commands()).includes('set_skin'), false, 'the model of a try-on is not sent');
  await h.close();
});

test('Apply sends the try-on with its model and shows the new account', async () => {
  const stored = { ...ACCOUNT, skin: { png: NEW_SKIN.toString('base64'), slim: true } };
  const h = await openPage(browser, server, { answers: { account: value(WITH_SKIN), set_skin: value(stored) } });
  await accountPage(h);
  await choose(h, { buffer: NEW_SKIN });
  await h.page.click('#skin-model [data-slim="1"]');
  await h.page.click('#skin-apply');
  await snackbarSays(h, ru.account.skinSaved);
  const calls = (await h.calls()).filter((c) => c.cmd === 'set_skin');
  assert.deepEqual(calls.map((c) => c.args), [{ png: NEW_SKIN.toString('base64'), slim: true }]);
  assert.equal(await pendingSkin(h), null);
  assert.equal(await h.page.isVisible('#skin-pending'), false);
  assert.equal(await h.page.isVisible('.stage-hint'), true);
  assert.deepEqual((await appState(h, 'account')).skin, stored.skin);
  assert.equal(await h.page.getAttribute('#skin-apply', 'class'), 'btn filled small');
  await h.close();
});

test('the model switch without a try-on saves the stored skin with the new model; the same model sends nothing',
  async () => {
  const slimmed = { ...WITH_SKIN, skin: { png: SAVED, slim: true } };
  const h = await openPage(browser, server, { answers: { account: value(WITH_SKIN), set_skin: value(slimmed) } });
  await accountPage(h);
  await h.page.click('#skin-model [data-slim="0"]');
  await h.page.click('#skin-model [data-slim="1"]');
  await h.page.waitForFunction(async () => (await import('./page.js')).state.account.skin.slim === true);
  const calls = (await h.calls()).filter((c) => c.cmd === 'set_skin' || c.cmd === 'clear_skin');
  assert.deepEqual(calls.map((c) => [c.cmd, c.args]), [['set_skin', { png: SAVED, slim: true }]]);
  assert.equal(await h.page.isVisible('#snackbar'), false, 'no snackbar for a model change');
  assert.equal(await h.page.getAttribute('#skin-model [data-slim="1"]', 'class'), 'seg-item selected');
  await h.close();
});

test('Remove clears the skin; then the model is disabled and the heads show the placeholder face', async () => {
  const h = await openPage(browser, server, { answers: { account: value(WITH_SKIN), clear_skin: value(ACCOUNT) } });
  await accountPage(h);
  assert.equal(await h.page.isDisabled('#skin-remove'), false);
  await h.page.click('#skin-remove');
  await snackbarSays(h, ru.account.skinRemoved);
  assert.deepEqual((await h.calls()).filter((c) => c.cmd === 'clear_skin').map((c) => c.args), [{}]);
  await h.page.waitForFunction(() => document.querySelector('#skin-remove').disabled);
  assert.equal(await h.page.isDisabled('#skin-model [data-slim="0"]'), true);
  assert.equal(await h.page.isDisabled('#skin-model [data-slim="1"]'), true);
  const heads = await h.page.evaluate(() => [...document.querySelectorAll('canvas.head')].map((c) => {
    const ctx = c.getContext('2d');
    const at = (x, y) => Array.from(ctx.getImageData(x, y, 1, 1).data);
    return [at(0, 0), at(2, 4), at(5, 4), at(3, 4)];
  }));
  assert.equal(heads.length, 2);
  for (const head of heads) {
    const [face, eye] = [[0xff, 0xd9, 0xe3, 255], [0x5e, 0x11, 0x33, 255]];
    assert.deepEqual(head, [face, eye, eye, face]);
  }
  await h.close();
});

test('a failed skin change shows its error and the account as it was, without the try-on', async () => {
  const answers = { account: value(WITH_SKIN), set_skin: error('network', 'timed out') };
  const h = await openPage(browser, server, { answers });
  await accountPage(h);
  await choose(h, { buffer: NEW_SKIN });
  await h.page.click('#skin-apply');
  await snackbarSays(h, ru.errors.network);
  assert.equal(await pendingSkin(h), null);
  assert.equal(await h.view(), 'main');
  assert.deepEqual(await appState(h, 'account'), WITH_SKIN);
  assert.equal(await h.page.isVisible('#skin-pending'), false);
  await h.close();
});

test('an expired session during a skin change returns to the sign-in view and the old account stays gone', async () => {
  const ways = [
    ['set_skin', '#skin-apply'],
    ['clear_skin', '#skin-remove'],
    ['set_skin', '#skin-model [data-slim="1"]'],
  ];
  for (const [cmd, act] of ways) {
    const answers = { account: value(WITH_SKIN), [cmd]: error('unauthorized', '', true) };
    const h = await openPage(browser, server, { answers });
    await accountPage(h);
    if (act === '#skin-apply') await choose(h, { buffer: NEW_SKIN });
    await h.page.click(act);
    await h.waitForView('auth');
    await snackbarSays(h, ru.auth.sessionExpired);
    await h.page.waitForTimeout(100);
    assert.equal(await appState(h, 'account'), null, `${cmd} by ${act}`);
    assert.equal(await appState(h, 'pending'), null);
    assert.equal(await h.view(), 'auth');
    await h.close();
  }
});

const skinCalls = async (h) => (await h.calls()).filter((c) => c.cmd === 'set_skin' || c.cmd === 'clear_skin')
  .map((c) => [c.cmd, c.args]);
// What the account page shows of the skin: the try-on bar, the account figure (its arm model and the colour of
// its shirt, or null for the placeholder), the chosen model item and whether the file picker can be used.
const skinShown = (h) => h.page.evaluate(async () => {
  const { viewers } = await import('./page.js');
  const pixel = viewers.account.texture[20 * 64 + 20];
  return {
    bar: !document.querySelector('#skin-pending').hidden,
    figure: viewers.account.custom
      ? { slim: viewers.account.slim, shirt: [pixel & 0xff, (pixel >> 8) & 0xff, (pixel >> 16) & 0xff] } : null,
    selected: [...document.querySelectorAll('#skin-model .selected')].map((item) => item.dataset.slim),
    upload: !document.querySelector('#skin-upload').disabled,
  };
});
const DARK_SHIRT = [34, 40, 58];
const LIGHT_SHIRT = [90, 180, 230];

test('while a skin change is sent, the page shows that skin and no control starts another change', async () => {
  const newSkin = { png: NEW_SKIN.toString('base64'), slim: false };
  const ways = [
    { act: '#skin-apply', sent: ['set_skin', newSkin], stored: newSkin, figure: { slim: false, shirt: DARK_SHIRT } },
    { act: '#skin-model [data-slim="1"]', sent: ['set_skin', { png: SAVED, slim: true }],
      stored: { png: SAVED, slim: true }, figure: { slim: true, shirt: LIGHT_SHIRT } },
    { act: '#skin-remove', sent: ['clear_skin', {}], stored: null, figure: null },
  ];
  const h = await openPage(browser, server, { answers: { set_skin: pending(), clear_skin: pending() } });
  for (const { act, sent, stored, figure } of ways) {
    await h.run('app.js', 'enter', WITH_SKIN);
    await h.run('page.js', 'showPage', 'account');
    const tryOn = act === '#skin-apply';
    if (tryOn) await choose(h, { buffer: NEW_SKIN });
    const before = (await skinCalls(h)).length;
    await h.page.click(act);
    await h.page.keyboard.press('Enter');
    // Every skin control once more, and a file dropped on the stage.
    await h.page.evaluate(async (base64) => {
      for (const id of ['#skin-model [data-slim="0"]', '#skin-model [data-slim="1"]', '#skin-cancel', '#skin-remove',
        '#skin-apply', '#skin-upload']) document.querySelector(id).click();
      const transfer = new DataTransfer();
      transfer.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], 'b.png', { type: 'image/png' }));
      const drop = new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: transfer });
      document.querySelector('#skin-stage').dispatchEvent(drop);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }, paintedSkin('light').toString('base64'));
    assert.deepEqual((await skinCalls(h)).slice(before), [sent], act);
    const selected = figure ? [figure.slim ? '1' : '0'] : [];
    assert.deepEqual(await skinShown(h), { bar: tryOn, figure, selected, upload: false }, `${act}, while sent`);
    assert.equal(await pendingSkin(h), null, `${act}: nothing is tried on meanwhile`);

    await h.release(sent[0], value({ ...WITH_SKIN, skin: stored }));
    await h.page.waitForFunction(() => !document.querySelector('#skin-upload').disabled);
    assert.deepEqual((await appState(h, 'account')).skin, stored, act);
    assert.deepEqual(await skinShown(h), { bar: false, figure, selected, upload: true }, `${act}, once answered`);
    assert.equal(await h.page.isDisabled('#skin-model [data-slim="0"]'), stored === null, act);
    assert.equal((await skinCalls(h)).length, before + 1, act);
  }
  assert.deepEqual(h.errors, []);
  await h.close();
});

test('a skin change answered after sign-out, or after another sign-in, changes nothing', async () => {
  const OTHER = { ...ACCOUNT, name: 'Alex_02', uuid: '00000000000000000000000000000002' };
  const stored = { ...WITH_SKIN, skin: { png: NEW_SKIN.toString('base64'), slim: false } };
  const ways = [
    { act: '#skin-apply', cmd: 'set_skin', answer: value(stored) },
    { act: '#skin-remove', cmd: 'clear_skin', answer: value(ACCOUNT) },
    { act: '#skin-model [data-slim="1"]', cmd: 'set_skin', answer: error('unauthorized', '', true) },
    { act: '#skin-remove', cmd: 'clear_skin', answer: error('network') },
    { act: '#skin-apply', cmd: 'set_skin', answer: value(stored), again: OTHER },
  ];
  const h = await openPage(browser, server, { answers: { set_skin: pending(), clear_skin: pending() } });
  for (const way of ways) {
    const what = `${way.cmd} by ${way.act}, answering ${Object.keys(way.answer)}`
      + (way.again ? ', signed in again' : '');
    await h.run('app.js', 'enter', WITH_SKIN);
    await h.run('page.js', 'showPage', 'account');
    if (way.act === '#skin-apply') await choose(h, { buffer: NEW_SKIN });
    await h.page.click(way.act);
    await h.page.click('#logout');
    await h.waitForView('auth');
    if (way.again) await h.run('app.js', 'enter', way.again);
    await h.page.evaluate(() => { document.querySelector('#snackbar').hidden = true; });
    await h.release(way.cmd, way.answer);
    await h.page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 50)));
    assert.deepEqual(await appState(h, 'account'), way.again ?? null, what);
    assert.equal(await h.view(), way.again ? 'main' : 'auth', what);
    assert.equal(await h.page.isVisible('#snackbar'), false, what);
    const polls = (await h.commands()).filter((c) => c === 'server_status').length;
    await h.run('servers.js', 'loadStatus');
    assert.equal((await h.commands()).filter((c) => c === 'server_status').length, polls + (way.again ? 1 : 0),
      `${what}: signed out, the status is not polled`);
    if (way.again) {
      assert.deepEqual(await skinShown(h), { bar: false, figure: null, selected: [], upload: true },
        `${what}: the new account's page`);
    }
  }
  assert.deepEqual(h.errors, []);
  await h.close();
});

test('a password change answered after the player signed out and in again changes nothing', async () => {
  const OTHER = { ...ACCOUNT, name: 'Alex_02', email: 'alex@example.org' };
  const h = await openPage(browser, server, { answers: { reset_start: pending(), reset_confirm: pending() } });
  for (const step of ['start', 'confirm']) {
    await h.run('app.js', 'enter', ACCOUNT);
    await h.run('page.js', 'showPage', 'account');
    await h.page.click('#change-password');
    await h.page.click('#password-start button[type=submit]');
    if (step === 'confirm') {
      await h.release('reset_start', value(null));
      await h.page.waitForSelector('#password-confirm:not([hidden])');
      await h.page.fill('#password-confirm [name=code]', '123456');
      await h.page.fill('#password-confirm [name=password]', 'correct horse');
      await h.page.click('#password-confirm button[type=submit]');
    }
    await h.page.keyboard.press('Escape');
    await h.page.click('#logout');
    await h.waitForView('auth');
    await h.run('app.js', 'enter', OTHER);
    await h.run('page.js', 'showPage', 'account');
    await h.page.click('#change-password');
    const logouts = (await h.commands()).filter((c) => c === 'logout').length;
    await h.release(step === 'start' ? 'reset_start' : 'reset_confirm', value(null));
    await h.page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 50)));
    assert.equal(await h.view(), 'main', step);
    assert.deepEqual(await appState(h, 'account'), OTHER, step);
    assert.equal((await h.commands()).filter((c) => c === 'logout').length, logouts, `${step}: the new sign-in stays`);
    assert.equal(await h.page.isVisible('#password-start'), true, `${step}: the dialog stays at its first step`);
    assert.equal(await h.page.isVisible('#password-confirm'), false, step);
    await h.page.keyboard.press('Escape');
  }
  assert.deepEqual(h.errors, []);
  await h.close();
});

test('an account without e-mail says so and cannot open the password dialog', async () => {
  const h = await openPage(browser, server, { answers: { account: value({ ...ACCOUNT, email: null }) } });
  await accountPage(h);
  assert.equal(await h.page.textContent('#account-email'), ru.account.noEmail);
  assert.equal(await h.page.textContent('#account-name'), ACCOUNT.name);
  assert.equal(await h.page.isDisabled('#change-password'), true);
  await h.close();
});

test('the password change sends the code to the account e-mail, then signs out to the sign-in view', async () => {
  const h = await openPage(browser, server, {
    answers: {
      account: value(ACCOUNT),
      reset_start: value(null),
      reset_confirm: [error('bad_code', 'Неверный код', true), value(null)],
    },
  });
  await accountPage(h);
  await h.page.click('#change-password');
  assert.equal(await h.page.isVisible('#password-start'), true);
  assert.equal(await h.page.isVisible('#password-confirm'), false);
  assert.equal(await h.page.textContent('#password-hint'),
    ru.account.passwordStartHint.replace('{email}', ACCOUNT.email));
  await h.page.click('#password-start button[type=submit]');
  await h.page.waitForSelector('#password-confirm:not([hidden])');
  const starts = (await h.calls()).filter((c) => c.cmd === 'reset_start');
  assert.deepEqual(starts.map((c) => c.args), [{ email: ACCOUNT.email }]);
  assert.equal(await h.page.isVisible('#password-start'), false);
  assert.equal(await h.page.evaluate(() => document.activeElement.name), 'code');

  await h.page.click('#password-confirm button[type=submit]');
  assert.equal(await h.page.evaluate(() => document.querySelectorAll('#password-confirm .field.invalid').length), 2);
  assert.equal((await h.commands()).includes('reset_confirm'), false, 'an empty form is not sent');

  await h.page.fill('#password-confirm [name=code]', '123456');
  await h.page.fill('#password-confirm [name=password]', 'correct horse');
  await h.page.click('#password-confirm button[type=submit]');
  await h.page.waitForFunction(() => !document.querySelector('#password-confirm .form-error').hidden);
  assert.equal(await h.page.textContent('#password-confirm .form-error'), 'Неверный код');
  assert.equal(await h.page.evaluate(() => document.querySelector('#password-dialog').open), true);

  await h.page.click('#password-confirm button[type=submit]');
  await h.waitForView('auth');
  await snackbarSays(h, ru.auth.resetDone);
  const calls = (await h.calls()).filter((c) => c.cmd === 'reset_confirm' || c.cmd === 'logout');
  assert.deepEqual(calls.map((c) => [c.cmd, c.args]), [
    ['reset_confirm', { email: ACCOUNT.email, code: '123456', password: 'correct horse' }],
    ['reset_confirm', { email: ACCOUNT.email, code: '123456', password: 'correct horse' }],
    ['logout', {}],
  ]);
  assert.equal(await h.page.evaluate(() => document.querySelector('#password-dialog').open), false);

  // Opening it again starts at the first step with an empty second form.
  await h.run('app.js', 'enter', { name: 'a', email: 'a@b.c', uuid: '1', skin: null });
  await h.page.click('.rail-item[data-page=account]');
  await h.page.click('#change-password');
  assert.equal(await h.page.isVisible('#password-start'), true);
  assert.equal(await h.page.isVisible('#password-confirm'), false);
  assert.equal(await h.page.inputValue('#password-confirm [name=code]'), '');
  await h.close();
});

test('sign-out asks the native side to log out and shows the sign-in view even when that fails', async () => {
  const h = await openPage(browser, server, { answers: { account: value(ACCOUNT), logout: error('network') } });
  await accountPage(h);
  await h.page.click('#logout');
  await h.waitForView('auth');
  assert.equal((await h.commands()).filter((c) => c === 'logout').length, 1);
  assert.equal(await appState(h, 'account'), null);
  assert.equal(await h.page.isVisible('#snackbar'), false);
  assert.deepEqual(h.errors, []);
  await h.close();
});
