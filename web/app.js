// The page's controller: the bridge, the page state, the start sequence, views, forms, snackbar and shapes.
import { S } from './strings.js';
import { setHue } from './theme.js';
import { SkinViewer, wake } from './skin3d.js';
import { setupAuth, loadConfig, applyConfig, showPanel } from './signin.js';
import { setupAccount, setAccount, drawSkin } from './account.js';
import { setupSettings, fillSettings, refreshJava, update, announceChangelog, showChangelog } from './settings.js';
import { setupPacks, loadPacks, setLaunch, play, onProgress, onGame } from './launch.js';
import { setupServer, loadStatus } from './servers.js';
import { loadGallery } from './pictures.js';

// The three operations of the shell's bridge, taken once; nothing else of the shell is used.
const bridge = window.hmShell;
const invoke = bridge.invoke.bind(bridge);
const listen = bridge.listen.bind(bridge);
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

export const ICONS = {
  check: String.fromCodePoint(0xe5ca),
  sync: String.fromCodePoint(0xe627),
  gamepad: String.fromCodePoint(0xe6ec),
};

export const SHAPES = {
  cookie7: { lobes: 7, depth: 0.075 },
  cookie8: { lobes: 8, depth: 0.08 },
  cookie9: { lobes: 9, depth: 0.065 },
  cookie12: { lobes: 12, depth: 0.05 },
  burst: { lobes: 8, depth: 0.2 },
};

const SVG = 'http://www.w3.org/2000/svg';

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
  $('.snackbar-text', bar).textContent = message;
  snackAction = action ?? null;
  button.hidden = !snackAction;
  if (snackAction) button.textContent = snackAction.label;
  hideSnack();
  void bar.offsetWidth; // restart the entry animation
  bar.hidden = false;
  // In the top layer, so that it also stands above an open modal dialog.
  bar.showPopover?.();
  snackTimer = setTimeout(hideSnack, snackAction ? 9000 : 5000);
}

function hideSnack() {
  const bar = $('#snackbar');
  clearTimeout(snackTimer);
  bar.hidden = true;
  if (bar.matches?.(':popover-open')) bar.hidePopover();
}

function runSnackAction() {
  const action = snackAction;
  snackAction = null;
  hideSnack();
  if (action) action.run();
}

export function showFormError(form, message) {
  const box = $('.form-error', form);
  if (!box) return;
  box.textContent = message ?? '';
  box.hidden = !message;
}

export function validate(form) {
  let first = null;
  for (const input of $$('input', form)) {
    const ok = input.checkValidity();
    input.closest('.field')?.classList.toggle('invalid', !ok);
    if (!ok && !first) first = input;
  }
  first?.focus();
  return first === null;
}

function formFields(form) {
  const fields = {};
  for (const el of form.elements) {
    if (el.name && el.tagName !== 'BUTTON' && el.type !== 'file') fields[el.name] = el.value;
  }
  return fields;
}

export async function submit(form, task) {
  showFormError(form, null);
  if (!validate(form)) return;
  const button = $('button[type=submit], button:not([type]), input[type=submit]', form);
  button?.classList.add('loading');
  try {
    await task(formFields(form));
  } catch (error) {
    showFormError(form, errorText(error));
  } finally {
    button?.classList.remove('loading');
  }
}

export function onSubmit(form, task) {
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    submit(form, task);
  });
}

export function select(group, match) {
  for (const item of $$('.seg-item', group)) item.classList.toggle('selected', Boolean(match(item)));
}

export function show(view) {
  for (const el of $$('.view')) el.hidden = el.id !== view;
  wake();
}

export function showPage(name) {
  for (const el of $$('.page')) el.hidden = el.id !== `page-${name}`;
  for (const item of $$('.rail-item')) item.classList.toggle('selected', item.dataset.page === name);
  if (name === 'settings') refreshJava();
  wake();
}

export function applyTheme(animate = true) {
  const settings = state.settings ?? {};
  let hue = null;
  if (settings.colorMode === 'manual') hue = settings.hue;
  else if (settings.colorMode === 'dynamic') hue = state.pictureHue ?? null;
  setHue(hue ?? null, animate);
}

// Each connect counts; when the address changed again meanwhile, only the newest one may decide the view.
let connects = 0;

export async function connect() {
  const run = ++connects;
  const arrived = await loadConfig();
  if (run !== connects) return;
  let account = null;
  if (arrived) {
    try {
      account = await call('account');
    } catch {
      if (run !== connects) return;
      state.config = null;
      applyConfig();
      account = null;
    }
  }
  if (run !== connects) return;
  if (account) enter(account);
  else leave();
}

export function enter(account) {
  state.pending = null;
  setAccount(account);
  show('main');
  showPage('play');
  loadPacks().then(() => loadGallery());
  loadStatus();
}

export function leave(message) {
  state.account = null;
  state.pending = null;
  show('auth');
  showPanel('login');
  if (message) snack(message);
}

export function failed(error) {
  if (error !== null && typeof error === 'object' && error.backend === true && error.code === 'unauthorized') {
    leave(text('auth.sessionExpired'));
  } else {
    snack(errorText(error));
  }
}

export function shapePath({ lobes, depth }) {
  const points = [];
  for (let i = 0; i < 240; i++) {
    const a = (i / 240) * 2 * Math.PI;
    const r = 100 * (1 - depth + depth * Math.cos(a * lobes));
    points.push(`${(Math.cos(a) * r).toFixed(2)},${(Math.sin(a) * r).toFixed(2)}`);
  }
  return `M${points.join('L')}Z`;
}

function wavePath() {
  const points = [];
  for (let x = 0; x <= 2400; x += 4) points.push(`${x},${(6 + 2.6 * Math.sin((2 * Math.PI * x) / 40)).toFixed(2)}`);
  return `M${points.join('L')}`;
}

function fillSvg(svg, d) {
  const path = document.createElementNS(SVG, 'path');
  path.setAttribute('d', d);
  svg.replaceChildren(path);
}

export function drawShapes() {
  const paths = {};
  for (const svg of $$('svg[data-shape]')) {
    const shape = SHAPES[svg.dataset.shape];
    if (!shape) continue;
    paths[svg.dataset.shape] ??= shapePath(shape);
    fillSvg(svg, paths[svg.dataset.shape]);
  }
  const wave = wavePath();
  for (const svg of $$('svg.wave')) fillSvg(svg, wave);
}

export async function boot() {
  applyTexts();
  drawShapes();
  viewers.hero = new SkinViewer($('#hero-skin'), { yaw: -0.5, pitch: 0.14 });
  viewers.account = new SkinViewer($('#skin-view'), { interactive: true, yaw: -0.4 });
  viewers.auth = new SkinViewer($('#auth-skin'), { yaw: -0.55 });

  setupAuth();
  setupAccount();
  setupSettings();
  setupPacks();
  setupServer();

  for (const el of $$('[data-page]')) el.addEventListener('click', () => showPage(el.dataset.page));
  $('#play')?.addEventListener('click', () => play(false));
  $('#stop')?.addEventListener('click', () => { call('stop_game').catch(() => {}); });
  document.addEventListener('themechange', () => {
    if (state.account && !state.account.skin) drawSkin();
  });
  document.addEventListener('contextmenu', (event) => {
    if (!event.target?.closest?.('input')) event.preventDefault();
  });

  await listen('progress', (event) => onProgress(event.payload));
  await listen('game', (event) => onGame(event.payload));

  let info;
  try {
    info = await call('startup');
  } catch {
    return;
  }
  state.settings = info.settings;
  fillSettings(info);
  applyTheme(false);
  setLaunch(info.busy ? 'running' : 'idle');

  $('#show-changelog')?.addEventListener('click', () => showChangelog());
  announceChangelog();

  if (!info.busy) await update();
  await connect();
}

// Typing into a field clears its mark; a [data-close] element closes its dialog; the snackbar's action.
document.addEventListener('input', (event) => {
  event.target?.closest?.('.field')?.classList.remove('invalid');
});
document.addEventListener('click', (event) => {
  const closer = event.target?.closest?.('[data-close]');
  closer?.closest('dialog')?.close();
});
$('#snackbar button')?.addEventListener('click', runSnackAction);

// Runs once: the document is parsed by the time a module script runs.
boot();
