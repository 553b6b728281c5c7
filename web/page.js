// What every view of the page shares: the bridge, the page state, elements, texts and errors, the snackbar,
// forms, views and pages, the theme's hue, and the hooks through which one view reaches another.
import { S } from './strings.js';
import { setHue } from './theme.js';
import { wake } from './skin3d.js';

// The three operations of the shell's bridge, taken once; nothing else of the shell is used.
const bridge = window.hmShell;
const invoke = bridge.invoke.bind(bridge);
export const listen = bridge.listen.bind(bridge);
const schemeUrl = bridge.schemeUrl.bind(bridge);

export const state = {
  settings: null,
  config: null,
  account: null,
  installed: true,
  launch: 'idle',
  pictures: [],
  picture: 0,
  pictureHue: null,
  pending: null,
  packs: [],
  pack: '',
  servers: [],
};

export const viewers = {};

// Moves on at every sign-in and sign-out, so that a reply can tell whether the sign-in it was asked under lasts.
let signIn = 0;

export function nextSignIn() {
  signIn += 1;
}

// A check that holds until the next sign-in or sign-out.
export function sameSignIn() {
  const at = signIn;
  return () => at === signIn;
}

// Operations that one view (or app.js) offers the others. app.js fills them when it loads, so no view imports
// another view or app.js: enter, leave, connect, play, saveSettings, storedSettings, refreshJava, showServer,
// loadGallery, forgetPictures.
export const hooks = {};

export const $ = (selector, root = document) => root.querySelector(selector);
export const $$ = (selector, root = document) => [...root.querySelectorAll(selector)];

// One command; resolves with its JSON result, rejects with {code, message, backend} or the shell's text.
export function call(cmd, args = {}) {
  return invoke(cmd, args);
}

// The URL under which the image scheme serves a gallery picture.
export function imageUrl(id) {
  return schemeUrl(id, 'hml');
}

export function loadImage(source, cors) {
  return new Promise((resolve, reject) => {
    const image = new Image();
    if (cors) image.crossOrigin = 'anonymous';
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error('image did not load'));
    image.src = source;
  });
}

export function text(key) {
  let node = S;
  for (const part of String(key).split('.')) {
    if (node === null || typeof node !== 'object' || !Object.hasOwn(node, part)) return key;
    node = node[part];
  }
  return typeof node === 'string' ? node : key;
}

export function applyTexts() {
  for (const el of $$('[data-t]')) el.textContent = text(el.dataset.t);
  for (const el of $$('[data-t-title]')) el.title = text(el.dataset.tTitle);
  for (const el of $$('[data-t-placeholder]')) el.placeholder = text(el.dataset.tPlaceholder);
  for (const el of $$('[data-t-label]')) el.setAttribute('aria-label', text(el.dataset.tLabel));
  for (const el of $$('[data-t-tip]')) {
    const tip = text(el.dataset.tTip);
    el.dataset.tip = tip;
    el.setAttribute('aria-label', tip);
  }
}

// The launcher's own messages are never shown: only a backend message, or the table's text for the code.
export function errorText(error) {
  if (error !== null && typeof error === 'object') {
    if (error.backend === true && typeof error.message === 'string' && error.message !== '') return error.message;
    if (typeof error.code === 'string' && Object.hasOwn(S.errors, error.code)) return S.errors[error.code];
  }
  return S.errors.unknown;
}

let snackTimer = 0;
let snackAction = null;

export function snack(message, action) {
  const bar = $('#snackbar');
  const button = $('button', bar);
  snackAction = action ?? null;
  hideSnack();
  void bar.offsetWidth; // restart the entry animation
  bar.hidden = false;
  // In the top layer, so that it also stands above an open modal dialog.
  bar.showPopover?.();
  // Each message is a new element, put in once the bar shows: a screen reader is told of what is added to the
  // live region (WebKitGTK tells nothing of a text that changes in it), and not of what changed while it was hidden.
  const line = document.createElement('p');
  line.className = 'snackbar-text';
  line.textContent = message;
  $('.snackbar-text', bar).replaceWith(line);
  button.hidden = !snackAction;
  if (snackAction) button.textContent = snackAction.label;
  snackTimer = setTimeout(hideSnack, snackAction ? 9000 : 5000);
}

function hideSnack() {
  const bar = $('#snackbar');
  clearTimeout(snackTimer);
  bar.hidden = true;
  if (bar.matches?.(':popover-open')) bar.hidePopover();
}

// The snackbar button's click: hide first, then run the action.
export function runSnackAction() {
  const action = snackAction;
  snackAction = null;
  hideSnack();
  if (action) action.run();
}

export function failed(error) {
  if (error !== null && typeof error === 'object' && error.backend === true && error.code === 'unauthorized') {
    hooks.leave(text('auth.sessionExpired'));
  } else {
    snack(errorText(error));
  }
}

export function showFormError(form, message) {
  const box = $('.form-error', form);
  if (!box) return;
  box.textContent = message ?? '';
  box.hidden = !message;
}

// Gives an element an ARIA state, or takes it away with null (an absent state reads as its default).
export function aria(el, name, value) {
  if (value === null) el.removeAttribute(`aria-${name}`);
  else el.setAttribute(`aria-${name}`, value);
}

// A refused field: the mark on its box (or on the input itself outside a form), and the same for assistive
// technology. "false" is written out: without it WebKitGTK reports the input's own validity, so an empty required
// field would read as refused before anything was sent.
export function markRefused(input, refused) {
  (input.closest('.field') ?? input).classList.toggle('invalid', refused);
  input.setAttribute('aria-invalid', String(refused));
}

// Empties a form; its fields lose the marks of an earlier refusal, which only typing would clear otherwise.
export function resetForm(form) {
  form.reset();
  for (const input of $$('.field input', form)) markRefused(input, false);
}

export function validate(form) {
  let first = null;
  for (const input of $$('input', form)) {
    const ok = input.checkValidity();
    markRefused(input, !ok);
    if (!ok && !first) first = input;
  }
  first?.focus();
  return first === null;
}

const CODE_LENGTH = 6;
const digitsOf = (value) => value.replace(/\D/g, '').slice(0, CODE_LENGTH);

// A code field keeps only digits. A code pasted from an e-mail comes with spaces, dashes or a line break around
// it; taken as it is, the length limit would cut off its last digits before they could be dropped. Only an
// insertion that carries text is taken over: Enter comes as one without text, and cancelling it would also
// cancel the form's submission.
export function keepDigits(input) {
  input.addEventListener('beforeinput', (event) => {
    if (!event.cancelable || !event.inputType.startsWith('insert')) return;
    const added = event.data ?? event.dataTransfer?.getData('text/plain');
    if (added == null) return;
    const { value, selectionStart: start, selectionEnd: end } = input;
    event.preventDefault();
    const next = digitsOf(value.slice(0, start) + added + value.slice(end));
    if (next === value) return;
    const caret = digitsOf(value.slice(0, start) + added).length;
    input.value = next;
    input.setSelectionRange(caret, caret);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
  // What comes without a cancellable insertion (composition, autofill) is cleaned afterwards.
  input.addEventListener('input', () => {
    const next = digitsOf(input.value);
    if (next !== input.value) input.value = next;
  });
}

function formFields(form) {
  const fields = {};
  for (const el of form.elements) {
    if (el.name && el.tagName !== 'BUTTON' && el.type !== 'file') fields[el.name] = el.value;
  }
  return fields;
}

// Forms whose task is still running. The wait mark keeps only the pointer off the button; Enter comes here too.
const waiting = new WeakSet();

export async function submit(form, task) {
  if (waiting.has(form)) return;
  showFormError(form, null);
  if (!validate(form)) return;
  const button = $('button[type=submit], button:not([type]), input[type=submit]', form);
  waiting.add(form);
  button?.classList.add('loading');
  try {
    await task(formFields(form));
  } catch (error) {
    showFormError(form, errorText(error));
  } finally {
    waiting.delete(form);
    button?.classList.remove('loading');
  }
}

export function onSubmit(form, task) {
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    submit(form, task);
  });
}

// A tab tells its state as selected; the other segments are buttons that stay pressed while their choice holds.
export function select(group, match) {
  for (const item of $$('.seg-item', group)) {
    const on = Boolean(match(item));
    item.classList.toggle('selected', on);
    item.setAttribute(item.getAttribute('role') === 'tab' ? 'aria-selected' : 'aria-pressed', String(on));
  }
}

// A wavy bar: done / total, or motion without a value while the total is unknown (0).
export function showProgress(bar, done, total) {
  const known = total > 0;
  bar.classList.toggle('indeterminate', !known);
  const part = known ? Math.min(1, done / total) : null;
  if (known) bar.style.setProperty('--p', part.toFixed(4));
  aria(bar, 'valuenow', known ? String(Math.round(part * 100)) : null);
}

export function show(view) {
  for (const el of $$('.view')) el.hidden = el.id !== view;
  wake();
}

export function showPage(name) {
  for (const el of $$('.page')) el.hidden = el.id !== `page-${name}`;
  for (const item of $$('.rail-item')) {
    const current = item.dataset.page === name;
    item.classList.toggle('selected', current);
    aria(item, 'current', current ? 'page' : null);
  }
  if (name === 'settings') hooks.refreshJava();
  wake();
}

export function applyTheme(animate = true) {
  const settings = state.settings ?? {};
  let hue = null;
  if (settings.colorMode === 'manual') hue = settings.hue;
  else if (settings.colorMode === 'dynamic') hue = state.pictureHue ?? null;
  setHue(hue ?? null, animate);
}
