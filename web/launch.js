// Launch bar and pack picker: Play and the file check, install progress, the running game, the pack chips and menu.
import { state, hooks, call, $, text, errorText, snack, failed, showPage, showProgress } from './page.js';
import { ICONS, SHAPES, shapePath } from './shapes.js';
import { S, format } from './strings.js';

const SVG = 'http://www.w3.org/2000/svg';
const MIB = 1048576;

const STATE_ICONS = { idle: 'check', working: 'sync', running: 'gamepad' };

// Each loadPacks call counts; only the newest one's answer is shown (an older one may come from another backend,
// or name the pack chosen before the player picked another).
let packsAsked = 0;
let packsAnswered = 0;
let choices = 0;

function icon(codePoint) {
  const el = document.createElement('span');
  el.className = 'icon';
  // A glyph of the icon font, a private-use character: nothing for a screen reader to read.
  el.setAttribute('aria-hidden', 'true');
  el.textContent = String.fromCodePoint(codePoint);
  return el;
}

function chip(codePoint, label) {
  const el = document.createElement('span');
  el.className = 'chip';
  el.append(icon(codePoint), label);
  return el;
}

export function megabytes(bytes) {
  const mb = bytes / MIB;
  if (bytes < 100 * MIB) return (Math.round(mb * 10) / 10).toFixed(1);
  return Math.round(mb).toFixed(0);
}

function logsAction() {
  return {
    label: text('play.openLogs'),
    run: () => { call('open_folder', { which: 'logs' }).catch(() => {}); },
  };
}

// The control of the bar that holds the keyboard focus goes away with its state; the focus moves on to the one
// that the next state shows (Play or Stop), unless the player has put it elsewhere meanwhile.
const FOCUS_TO = { idle: '#play', running: '#stop' };
let focusWaits = false;

function passFocus(next) {
  const active = document.activeElement;
  const held = active !== null && $('#launch').contains(active);
  if (!held && !(focusWaits && (active === null || active === document.body))) {
    focusWaits = false;
    return;
  }
  const target = FOCUS_TO[next] ? $(FOCUS_TO[next]) : null;
  focusWaits = target === null;
  target?.focus();
}

export function setLaunch(next) {
  const changed = next !== state.launch;
  state.launch = next;
  $('#launch').dataset.state = next;
  if (changed) passFocus(next);
  $('#launch-icon').textContent = ICONS[STATE_ICONS[next]];
  if (next === 'idle') setStatus(text('play.ready'), state.installed ? '' : text('play.firstRun'));
  if (next === 'running') setStatus(text('play.running'), text('play.runningHint'));
  for (const id of ['#repair', '#logout']) {
    const button = $(id);
    if (button) button.disabled = next !== 'idle';
  }
}

function setStatus(title, detail) {
  if (title !== undefined) $('#launch-title').textContent = title;
  const line = $('#launch-detail');
  line.textContent = detail;
  line.hidden = detail === '';
}

export async function play(repair) {
  if (state.launch !== 'idle') return;
  setLaunch('working');
  onProgress({ stage: 'account', done: 0, total: 0, detail: '' });
  showPage('play');
  try {
    await call('play', { repair });
  } catch (error) {
    setLaunch('idle');
    const code = error !== null && typeof error === 'object' ? error.code : undefined;
    if (code === 'installer_failed' || code === 'launch_failed') snack(errorText(error), logsAction());
    else failed(error);
  }
}

// The launch bar's part of the progress events (app.js gives the stage "update" to the update view).
export function onProgress({ stage, done, total, detail }) {
  if (state.launch !== 'working') return;
  const title = typeof stage === 'string' && Object.hasOwn(S.stages, stage) ? S.stages[stage] : String(stage);
  showProgress($('#progress'), done, total);
  if (total > 0) {
    setStatus(title, format(text('play.megabytes'), { done: megabytes(done), total: megabytes(total) }));
  } else {
    setStatus(title, detail ?? '');
  }
}

export function onGame({ running, code, stopped }) {
  state.installed = true;
  if (running) {
    setLaunch('running');
    return;
  }
  setLaunch('idle');
  loadPacks();
  hooks.loadGallery();
  if (stopped === false && code !== null && code !== undefined && code !== 0) {
    snack(format(text('play.crashed'), { code }), logsAction());
  }
}

export async function loadPacks() {
  const asked = ++packsAsked;
  let list = [];
  let selected = '';
  let answered = false;
  try {
    const reply = await call('packs');
    list = Array.isArray(reply?.packs) ? reply.packs : [];
    selected = typeof reply?.selected === 'string' ? reply.selected : '';
    answered = true;
  } catch {
    // no packs: only the no-pack chip shows
  }
  packsAnswered = Math.max(packsAnswered, asked);
  if (asked !== packsAsked) return;
  // The native side stores the choice it had to make, so it is the stored setting now.
  if (answered) hooks.storedSettings({ pack: selected });
  state.packs = list;
  state.pack = selected;
  showPack();
}

function chosenPack() {
  return state.packs.find((pack) => pack.id === state.pack);
}

export function showPack() {
  const pack = chosenPack();
  hooks.showServer();
  closePackMenu();
  $('#pack-picker').hidden = state.packs.length < 2;
  const chips = $('#pack-chips');
  if (!pack) {
    chips.replaceChildren(chip(0xe648, text('play.packUnknown')));
    return;
  }
  const mods = format(text('play.mods'), { count: pack.mods });
  chips.replaceChildren(...(pack.game
    ? [chip(0xe6ec, `Minecraft ${pack.game.minecraft}`), chip(0xe869, `NeoForge ${pack.game.neoforge}`)]
    : []), chip(0xe87b, mods));

  const button = $('#pack-button');
  $('#pack-name').textContent = packName(pack);
  $('.pack-mark', button).replaceWith(packMark(pack));
  button.title = pack.description ?? '';

  const dir = $('#game-dir');
  if (dir) {
    dir.textContent = pack.dir ?? '';
    dir.title = pack.dir ?? '';
  }

  state.installed = pack.installed === true;
  if (state.launch === 'idle') setLaunch('idle');

  $('#pack-menu').replaceChildren(...state.packs.map((entry) => menuItem(entry, entry.id === pack.id)));
}

function menuItem(pack, selected) {
  const item = document.createElement('button');
  item.type = 'button';
  item.className = 'menu-item';
  item.classList.toggle('selected', selected);
  item.setAttribute('role', 'option');
  item.setAttribute('aria-selected', String(selected));
  item.title = pack.description ?? '';
  const body = document.createElement('div');
  const name = document.createElement('span');
  name.textContent = packName(pack);
  const info = document.createElement('small');
  info.textContent = pack.game
    ? format(text('play.packInfo'), { minecraft: pack.game.minecraft, neoforge: pack.game.neoforge, mods: pack.mods })
    : format(text('play.mods'), { count: pack.mods });
  body.append(name, info);
  const check = icon(0xe5ca);
  check.classList.add('menu-check');
  item.append(packMark(pack), body, check);
  item.addEventListener('click', () => choosePack(pack.id));
  return item;
}

export function packName(pack) {
  return pack.id === 'default' && pack.name === 'default' ? text('play.defaultPack') : pack.name;
}

export function packMark(pack) {
  const mark = document.createElement('span');
  mark.className = 'pack-mark';
  // The pack's picture or first letter only decorates its name.
  mark.setAttribute('aria-hidden', 'true');
  if (pack.icon) {
    const image = document.createElement('img');
    image.src = pack.icon;
    image.alt = '';
    mark.append(image);
    return mark;
  }
  const svg = document.createElementNS(SVG, 'svg');
  svg.setAttribute('class', 'shape');
  svg.setAttribute('viewBox', '-100 -100 200 200');
  svg.setAttribute('aria-hidden', 'true');
  const path = document.createElementNS(SVG, 'path');
  path.setAttribute('d', shapePath(SHAPES.cookie7));
  svg.append(path);
  const letter = document.createElement('span');
  letter.textContent = [...packName(pack)][0] ?? '';
  mark.append(svg, letter);
  return mark;
}

export async function choosePack(id) {
  closePackMenu();
  if (id === state.pack || state.launch !== 'idle') return;
  const mine = ++choices;
  state.pack = id;
  const saved = await hooks.saveSettings({ pack: id });
  // What was stored decides (a refused save keeps the old pack), unless the player has chosen again meanwhile.
  if (mine === choices) state.pack = state.settings.pack;
  showPack();
  if (!saved) return;
  // A list asked for before this choice would name the old pack: ask again.
  if (packsAnswered < packsAsked) loadPacks();
  hooks.forgetPictures();
  state.pictures = [];
  hooks.loadGallery();
}

export function closePackMenu() {
  const menu = $('#pack-menu');
  const button = $('#pack-button');
  // A focus inside the menu would be lost with it: it goes back to the button that opened it.
  const inside = menu.contains(document.activeElement);
  menu.hidden = true;
  button.setAttribute('aria-expanded', 'false');
  if (inside) button.focus();
}

function openPackMenu() {
  const menu = $('#pack-menu');
  menu.hidden = false;
  $('#pack-button').setAttribute('aria-expanded', 'true');
  ($('.menu-item.selected', menu) ?? $('.menu-item', menu))?.focus();
}

export function setupPacks() {
  $('#pack-button').addEventListener('click', (event) => {
    event.stopPropagation();
    if ($('#pack-menu').hidden) openPackMenu();
    else closePackMenu();
  });
  document.addEventListener('click', (event) => {
    if (!$('#pack-menu').hidden && !event.target?.closest?.('#pack-menu')) closePackMenu();
  });
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && !$('#pack-menu').hidden) closePackMenu();
  });
  const menu = $('#pack-menu');
  menu.addEventListener('keydown', (event) => {
    const step = { ArrowDown: 1, ArrowUp: -1 }[event.key];
    if (!step) return;
    event.preventDefault();
    const items = [...menu.querySelectorAll('.menu-item')];
    const at = items.indexOf(document.activeElement);
    items[Math.min(items.length - 1, Math.max(0, at + step))]?.focus();
  });
  // Tabbing away closes the menu; a click elsewhere has its own handler above.
  $('#pack-picker').addEventListener('focusout', (event) => {
    const to = event.relatedTarget;
    if (!menu.hidden && to instanceof Element && !$('#pack-picker').contains(to)) closePackMenu();
  });
}
