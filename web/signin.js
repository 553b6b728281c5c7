// Sign-in view: the panels and their forms, the resend countdown, Google sign-in with the nick step, the
// backend configuration with the offline banner, and the backend address dialog.
import {
  state, hooks, call, $, $$, text, errorText, snack, showFormError, validate, onSubmit, select, keepDigits, markRefused,
  resetForm,
} from './page.js';
import { format } from './strings.js';

const RESEND_WAIT = 60000;
const RESEND_TICK = 500;

export const flow = { email: '', registration: null, resendAt: 0 };

let resendTimer = 0;
let googleRunning = false;
let configAsk = null;
// A code that went out after the player had left its form: {from, to}, the form's panel and its code panel,
// which the next visit to that form shows instead.
let codeAhead = null;
// Counts the codes sent; a late one that another code has overtaken no longer owns `flow.email`.
let codesSent = 0;

// Replies are only acted on while the player is still where they were asked: `epoch` moves on when the page
// asks a (possibly new) backend again and whenever the sign-in view is left.
let epoch = 0;
const STALE = Symbol('stale');

function ticket() {
  const at = epoch;
  return () => at === epoch;
}

// One command whose answer counts only while `fresh()` holds; an answer that comes too late gives STALE and a
// late failure is dropped, so neither decides the view.
async function ask(cmd, args, fresh) {
  let result;
  try {
    result = await call(cmd, args);
  } catch (error) {
    if (fresh()) throw error;
    return STALE;
  }
  return fresh() ? result : STALE;
}

const panel = (name) => $(`#panel-${name}`);
const field = (form, name) => form.elements.namedItem(name);

export function setupAuth() {
  new MutationObserver(() => {
    if (!$('#auth').hidden) return;
    epoch += 1;
    codeAhead = null;
  }).observe($('#auth'), { attributes: true, attributeFilter: ['hidden'] });

  for (const tab of $$('#auth-tabs .seg-item')) tab.addEventListener('click', () => showPanel(tab.dataset.panel));
  for (const button of $$('#auth [data-back]')) button.addEventListener('click', () => showPanel(button.dataset.back));
  $('#to-reset').addEventListener('click', () => {
    const login = field(panel('login'), 'login').value;
    if (login.includes('@')) field(panel('reset'), 'email').value = login;
    showPanel('reset');
  });
  $('#offline-retry').addEventListener('click', () => askConfig());

  setupSignIn();
  setupRegistration();
  setupReset();
  setupGoogle();
  setupServerDialog();
}

export function showPanel(name) {
  if (codeAhead?.from === name) name = codeAhead.to;
  if (codeAhead?.to === name) codeAhead = null;
  for (const form of $$('#auth .panel')) form.hidden = form.id !== `panel-${name}`;
  const tab = name.startsWith('register') ? 'register' : 'login';
  select($('#auth-tabs'), (item) => item.dataset.panel === tab);
  const shown = panel(name);
  if (!shown) return;
  showFormError(shown, null);
  $('input', shown)?.focus();
}

function setupSignIn() {
  const form = panel('login');
  onSubmit(form, async ({ login, password }) => {
    const account = await ask('login', { login, password }, ticket());
    if (account === STALE) return;
    resetForm(form);
    hooks.enter(account);
  });
}

// Asks for a code from `form`; yields false when the answer came too late to count. A code that went out after
// the player left the form still counts (the e-mail is on its way), unless a newer code has gone out since.
async function askCode(form, cmd, args) {
  const fresh = ticket();
  const sent = codesSent;
  const result = await ask(cmd, args, () => fresh() && (!form.hidden || sent === codesSent));
  return result !== STALE;
}

// After a code went out from `from`: remember where, fill the code panel's hint, start a fresh countdown and
// show the code panel, or keep it for the player's return when they have moved on.
function codeSent(from, name, hintKey, email) {
  codesSent += 1;
  codeAhead = null;
  flow.email = email.trim();
  const form = panel(name);
  $('.code-hint', form).textContent = format(text(hintKey), { email: flow.email });
  resetForm(form);
  startResendCountdown();
  if (panel(from).hidden) codeAhead = { from, to: name };
  else showPanel(name);
}

function setupRegistration() {
  const form = panel('register');
  const codeForm = panel('register-code');
  keepDigits(field(codeForm, 'code'));
  onSubmit(form, async ({ name, email, password }) => {
    if (!(await askCode(form, 'register_start', { name, email, password }))) return;
    flow.registration = { name, email, password };
    codeSent('register', 'register-code', 'auth.codeHint', email);
  });
  onSubmit(codeForm, async ({ code }) => {
    const account = await ask('register_confirm', { email: flow.email, code }, ticket());
    if (account === STALE) return;
    flow.registration = null;
    resetForm(form);
    resetForm(codeForm);
    hooks.enter(account);
  });
  const button = $('.resend', codeForm);
  button.addEventListener('click', () => {
    if (flow.registration) resend(button, () => call('register_start', flow.registration));
  });
}

function setupReset() {
  const form = panel('reset');
  const codeForm = panel('reset-code');
  keepDigits(field(codeForm, 'code'));
  onSubmit(form, async ({ email }) => {
    if (!(await askCode(form, 'reset_start', { email }))) return;
    codeSent('reset', 'reset-code', 'auth.resetCodeHint', email);
  });
  onSubmit(codeForm, async ({ code, password }) => {
    if ((await ask('reset_confirm', { email: flow.email, code, password }, ticket())) === STALE) return;
    resetForm(codeForm);
    // The password has changed either way; only a player still on this panel is taken to the login.
    if (!codeForm.hidden) showPanel('login');
    snack(text('auth.resetDone'));
  });
  const button = $('.resend', codeForm);
  button.addEventListener('click', () => resend(button, () => call('reset_start', { email: flow.email })));
}

export function startResendCountdown() {
  flow.resendAt = Date.now() + RESEND_WAIT;
  clearInterval(resendTimer);
  resendTimer = 0;
  if (tick()) resendTimer = setInterval(tick, RESEND_TICK);
}

// Updates both code panels' resend buttons; false once a new code may be asked for.
function tick() {
  const seconds = Math.ceil((flow.resendAt - Date.now()) / 1000);
  const waiting = seconds > 0;
  for (const button of $$('#auth .resend')) {
    button.disabled = waiting;
    button.textContent = waiting ? format(text('auth.resendIn'), { seconds }) : text('auth.resend');
  }
  if (!waiting && resendTimer) {
    clearInterval(resendTimer);
    resendTimer = 0;
  }
  return waiting;
}

export async function resend(button, send) {
  const fresh = ticket();
  button.classList.add('loading');
  try {
    await send();
    if (fresh()) {
      snack(text('auth.resent'));
      startResendCountdown();
    }
  } catch (error) {
    if (fresh()) snack(errorText(error));
  } finally {
    button.classList.remove('loading');
  }
}

function setupGoogle() {
  $('#google').addEventListener('click', () => google(null));
  const dialog = $('#nick-dialog');
  const form = $('form', dialog);
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    showFormError(form, null);
    if (validate(form)) google(field(form, 'name').value);
  });
}

// One Google sign-in at a time: a second call without the pending identity would open the browser again.
export async function google(name) {
  if (googleRunning) return;
  googleRunning = true;
  const dialog = $('#nick-dialog');
  const form = $('form', dialog);
  const button = name == null ? $('#google') : $('button[type=submit]', form);
  const fresh = ticket();
  button.classList.add('loading');
  if (name == null) snack(text('auth.googleWaiting'));
  try {
    const account = await ask('google_login', { name: name ?? null }, fresh);
    if (account === STALE) return;
    if (dialog.open) dialog.close();
    hooks.enter(account);
  } catch (error) {
    if (error !== null && typeof error === 'object' && error.code === 'name_required') {
      resetForm(form);
      showFormError(form, null);
      if (!dialog.open) dialog.showModal();
      field(form, 'name').focus();
    } else if (dialog.open) {
      showFormError(form, errorText(error));
    } else {
      snack(errorText(error));
    }
  } finally {
    button.classList.remove('loading');
    googleRunning = false;
  }
}

// Asked by `connect` for the (possibly new) backend: earlier sign-in replies no longer count.
export async function loadConfig() {
  epoch += 1;
  return askConfig();
}

// The newest question decides: an answer overtaken by a later ask waits for that one instead.
async function askConfig() {
  let pending = fetchConfig();
  configAsk = pending;
  let config = await pending;
  while (pending !== configAsk) {
    pending = configAsk;
    config = await pending;
  }
  state.config = config;
  applyConfig();
  return config !== null;
}

function fetchConfig() {
  return call('backend_config').then(
    (config) => (config !== null && typeof config === 'object' ? config : null),
    () => null,
  );
}

export function applyConfig() {
  const config = state.config;
  $('#offline').hidden = config != null;
  const clientId = config?.googleClientId;
  $('#google-box').hidden = !(typeof clientId === 'string' && clientId !== '');
  const tab = $('#auth-tabs [data-panel="register"]');
  const closed = config != null && config.allowRegister === false;
  tab.disabled = closed;
  if (closed) tab.title = text('auth.registerClosed');
  else tab.removeAttribute('title');
}

function setupServerDialog() {
  const dialog = $('#server-dialog');
  const form = $('form', dialog);
  const url = field(form, 'url');
  const fill = (value) => {
    url.value = value ?? '';
    markRefused(url, false);
  };
  $('#open-server').addEventListener('click', () => {
    fill(state.settings?.backendUrl);
    dialog.showModal();
  });
  $('#server-default').addEventListener('click', () => fill(state.defaultBackend));
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    if (!validate(form)) return;
    dialog.close();
    hooks.saveSettings({ backendUrl: url.value });
  });
}
