// Settings page, the update flow at start and the changelog.
import {
  state, hooks, call, $, text, snack, errorText, applyTheme, show, select, failed, showProgress, markRefused,
} from './page.js';
import { format } from './strings.js';
import { changelog } from './changelog.js';
import { hueGradient } from './theme.js';

// The record as the native side last stored it. state.settings runs ahead of it only while the hue slider
// moves; a refused save goes back to it, so the page never shows a choice that was not stored.
let stored = null;
// Saves and resets run one after another: each lays its change over the record the previous one stored,
// so two quick changes (a field left by clicking a segment) cannot undo each other.
let queue = Promise.resolve();
let javaAsked = 0;

function serial(task) {
  const run = queue.then(task);
  queue = run.catch(() => {});
  return run;
}

// Lays values over the stored record that the native side stored by itself (the pack it had to choose).
export function storedSettings(values) {
  if (state.settings) Object.assign(state.settings, values);
  if (stored) Object.assign(stored, values);
}

function keep(settings) {
  state.settings = settings;
  stored = { ...settings };
}

export function setupSettings() {
  const memory = $('#memory');
  memory.addEventListener('input', () => showMemory());
  memory.addEventListener('change', () => saveSettings({ memoryMb: Number(memory.value) }));

  const javaPath = $('#java-path');
  javaPath.addEventListener('change', () => saveSettings({ javaPath: javaPath.value }));
  const jvmArgs = $('#jvm-args');
  jvmArgs.addEventListener('change', () => saveSettings({ jvmArgs: jvmArgs.value }));
  const backendUrl = $('#backend-url');
  backendUrl.addEventListener('change', () => saveSettings({ backendUrl: backendUrl.value }));

  onSegment($('#color-mode'), (mode) => saveSettings({ colorMode: mode }));
  onSegment($('#after-launch'), (mode) => saveSettings({ afterLaunch: mode }));

  const hue = $('#hue');
  hue.addEventListener('input', () => {
    state.settings.hue = Number(hue.value);
    showHue();
    applyTheme(false);
  });
  hue.addEventListener('change', () => saveSettings({ hue: Number(hue.value) }));

  $('#backend-reset').addEventListener('click', (event) => {
    event.preventDefault();
    saveSettings({ backendUrl: state.defaultBackend });
  });
  $('#reset-settings').addEventListener('click', () => resetSettings());

  const folders = { '#open-game': 'game', '#open-logs': 'logs', '#open-screenshots': 'screenshots' };
  for (const [id, which] of Object.entries(folders)) {
    $(id)?.addEventListener('click', () => { call('open_folder', { which }).catch(failed); });
  }
  $('#repair').addEventListener('click', () => hooks.play(true));
}

function onSegment(group, run) {
  group.addEventListener('click', (event) => {
    const item = event.target?.closest?.('.seg-item');
    if (item && group.contains(item)) run(item.dataset.mode);
  });
}

export function fillSettings(startup) {
  const memory = $('#memory');
  if (startup) {
    stored = { ...state.settings };
    const system = startup.systemMemoryMb ?? 16384;
    memory.min = String(startup.minMemoryMb);
    memory.max = String(Math.max(4096, Math.min(32768, Math.floor(system / 512) * 512)));
    state.version = startup.version;
    state.defaultBackend = startup.defaultBackend;
    showVersion();
    $('#hue').style.setProperty('--track', hueGradient());
  }
  const settings = state.settings;
  memory.value = String(settings.memoryMb);
  showMemory();
  $('#java-path').value = settings.javaPath;
  $('#jvm-args').value = settings.jvmArgs;
  $('#backend-url').value = settings.backendUrl;
  $('#backend-reset').hidden = settings.backendUrl === state.defaultBackend;
  $('#hue').value = String(settings.hue);
  showHue();
  $('#hue-item').hidden = settings.colorMode !== 'manual';
  select($('#color-mode'), (item) => item.dataset.mode === settings.colorMode);
  select($('#after-launch'), (item) => item.dataset.mode === settings.afterLaunch);
  $('#after-launch-hint').textContent = text(`settings.afterHints.${settings.afterLaunch}`);
}

function fraction(input) {
  const min = Number(input.min);
  const max = Number(input.max);
  return max > min ? (Number(input.value) - min) / (max - min) : 0;
}

function showHue() {
  const hue = $('#hue');
  hue.style.setProperty('--p', fraction(hue).toFixed(4));
}

export function showMemory() {
  const memory = $('#memory');
  const gb = String(Math.round((Number(memory.value) / 1024) * 10) / 10).replace('.', ',');
  $('#memory-value').textContent = format(text('settings.memoryValue'), { gb });
  memory.style.setProperty('--p', fraction(memory).toFixed(4));
}

export async function refreshJava() {
  const asked = ++javaAsked;
  const line = $('#java-support');
  let runtime;
  try {
    runtime = await call('java_info');
  } catch {
    if (asked === javaAsked) line.textContent = '';
    return;
  }
  // A later question (the path changed again) answers for the field; this answer is stale.
  if (asked !== javaAsked) return;
  const custom = (state.settings?.javaPath ?? '') !== '';
  if (runtime) line.textContent = format(text('settings.javaFound'), { major: runtime.major, path: runtime.path });
  else line.textContent = text(custom ? 'settings.javaInvalid' : 'settings.javaMissing');
  line.title = runtime?.path ?? '';
  const bad = custom && (!runtime || runtime.major < 21);
  markRefused($('#java-path'), bad);
}

// Saves state.settings with `changes` laid over it; resolves true when the native side stored it.
export async function saveSettings(changes) {
  const { saved, before } = await serial(async () => {
    const before = state.settings.backendUrl;
    let saved = true;
    try {
      keep(await call('save_settings', { settings: { ...state.settings, ...changes } }));
    } catch (error) {
      saved = false;
      if (stored) state.settings = { ...stored };
      snack(errorText(error));
    }
    fillSettings();
    applyTheme();
    return { saved, before };
  });
  if (state.settings.backendUrl !== before) await hooks.connect();
  if (Object.hasOwn(changes, 'javaPath')) refreshJava();
  return saved;
}

async function resetSettings() {
  const outcome = await serial(async () => {
    const before = state.settings.backendUrl;
    try {
      keep(await call('reset_settings'));
    } catch (error) {
      snack(errorText(error));
      return null;
    }
    fillSettings();
    applyTheme();
    refreshJava();
    snack(text('settings.resetDone'));
    return { before };
  });
  if (outcome && state.settings.backendUrl !== outcome.before) await hooks.connect();
}

export function showVersion() {
  $('#version').textContent = state.newer
    ? format(text('settings.versionNewer'), { version: state.version, newer: state.newer })
    : format(text('settings.version'), { version: state.version });
}

export async function update() {
  let offer = null;
  try {
    offer = await call('check_update');
  } catch {
    offer = null;
  }
  if (!offer) return;
  state.newer = offer.version;
  showVersion();
  if (!offer.automatic) {
    snack(format(text('update.available'), { version: offer.version }));
    return;
  }
  $('#update-detail').textContent = format(text('update.detail'), { version: offer.version });
  show('updating');
  try {
    await call('apply_update');
  } catch {
    snack(text('update.failed'));
  }
}

// The update view's bar, driven by the progress stage "update".
export function showUpdateProgress(done, total) {
  const bar = $('#update-progress');
  showProgress(bar, done, total);
  if (!(total > 0)) bar.style.setProperty('--p', '0');
}

export function announceChangelog() {
  const settings = state.settings;
  if (!settings || settings.seenVersion === state.version) return;
  if (!changelog.ru.some((entry) => entry.version === state.version)) return;
  $('#changelog-dialog').addEventListener('close', () => saveSettings({ seenVersion: state.version }), { once: true });
  showChangelog();
}

export function showChangelog() {
  const list = $('#changelog-list');
  list.replaceChildren();
  for (const entry of changelog.ru) {
    const heading = document.createElement('h3');
    heading.textContent = entry.version;
    const date = document.createElement('small');
    date.textContent = entry.date;
    heading.append(' ', date);
    const items = document.createElement('ul');
    for (const item of entry.items) {
      const li = document.createElement('li');
      li.textContent = item;
      items.append(li);
    }
    list.append(heading, items);
  }
  $('#changelog-dialog').showModal();
}
