// The page's controller on top of the views: it hands each view what it needs of the others, and runs the
// start sequence, connect, enter and leave, and the document's listeners.
import {
  state, viewers, hooks, listen, call, $, $$, snack, runSnackAction, show, showPage, applyTexts, applyTheme,
  nextSignIn, sameSignIn, markRefused,
} from './page.js';
import { drawShapes } from './shapes.js';
import { SkinViewer } from './skin3d.js';
import { setupAuth, loadConfig, applyConfig, showPanel } from './signin.js';
import { setupAccount, setAccount, drawSkin } from './account.js';
import {
  setupSettings, fillSettings, refreshJava, update, announceChangelog, showChangelog, saveSettings, storedSettings,
  showUpdateProgress,
} from './settings.js';
import { setupPacks, loadPacks, setLaunch, play, onProgress, onGame } from './launch.js';
import { setupServer, loadStatus, showServer } from './servers.js';
import { loadGallery, forgetPictures } from './pictures.js';

// Each connect counts; when the address changed again meanwhile, only the newest one may decide the view.
let connects = 0;

// A player who signs in or out meanwhile has decided the view already.
export async function connect() {
  const run = ++connects;
  const current = sameSignIn();
  const decides = () => run === connects && current();
  const arrived = await loadConfig();
  if (!decides()) return;
  let account = null;
  if (arrived) {
    try {
      account = await call('account');
    } catch {
      if (!decides()) return;
      state.config = null;
      applyConfig();
      account = null;
    }
  }
  if (!decides()) return;
  if (account) enter(account);
  else leave();
}

export function enter(account) {
  nextSignIn();
  state.pending = null;
  setAccount(account);
  show('main');
  showPage('play');
  loadPacks().then(() => loadGallery());
  loadStatus();
}

export function leave(message) {
  nextSignIn();
  state.account = null;
  state.pending = null;
  show('auth');
  showPanel('login');
  if (message) snack(message);
}

Object.assign(hooks, {
  enter,
  leave,
  connect,
  play,
  saveSettings,
  storedSettings,
  refreshJava,
  showServer,
  loadGallery,
  forgetPictures,
});

// The stage "update" drives the update view's bar; the other stages the launch bar.
function progress(report) {
  if (report.stage === 'update') showUpdateProgress(report.done, report.total);
  else onProgress(report);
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

  await listen('progress', (event) => progress(event.payload));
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
  if (event.target?.closest?.('.field')) markRefused(event.target, false);
});
document.addEventListener('click', (event) => {
  const closer = event.target?.closest?.('[data-close]');
  closer?.closest('dialog')?.close();
});
$('#snackbar button')?.addEventListener('click', runSnackAction);

// Runs once: the document is parsed by the time a module script runs.
boot();
