// Server status block of the home page: the status pill, faces of the players online and the next restart.
import { state, call, $, text, loadImage } from './page.js';
import { format } from './strings.js';

export const STATUS_EVERY = 30000;
export const FACES_KEPT = 600000;
export const RESTART_SOON = 300;
export const RESTART_URGENT = 60;
export const FACES_SHOWN = 12;
const MISSES = 3;

// nick -> {at, image}: `image` is a promise of the loaded skin picture or of null.
const faces = new Map();
let misses = 0;
let drawnKey = '';
let pollSeq = 0;

const clock = new Intl.DateTimeFormat('ru-RU', { hour: '2-digit', minute: '2-digit' });

export function setupServer() {
  setInterval(loadStatus, STATUS_EVERY);
  setInterval(showRestart, 1000);
  document.addEventListener('visibilitychange', loadStatus);
}

export async function loadStatus() {
  if (state.account === null || document.visibilityState === 'hidden') return;
  const seq = ++pollSeq;
  const backend = state.settings?.backendUrl;
  let list;
  try {
    list = await call('server_status');
  } catch {
    list = [];
  }
  // Only the newest poll counts, and not once the player has signed out or moved to another backend.
  if (seq !== pollSeq || state.account === null || state.settings?.backendUrl !== backend) return;
  if (!Array.isArray(list)) list = [];
  misses = list.length > 0 ? 0 : misses + 1;
  if (list.length > 0 || misses >= MISSES) state.servers = list;
  showServer();
}

function currentServer() {
  return state.servers.find((server) => server !== null && typeof server === 'object' && server.id === state.pack);
}

export function showServer() {
  const block = $('#server');
  const server = currentServer();
  if (!server) {
    block.hidden = true;
    drawnKey = '';
    return;
  }
  block.hidden = false;
  showRestart();

  const online = server.online === true;
  const players = Array.isArray(server.players) ? server.players.map(String) : [];
  const key = JSON.stringify([server.id, server.online, server.count, server.max, players]);
  if (key === drawnKey) return;
  drawnKey = key;

  const pill = $('#server-state');
  pill.classList.toggle('live', online);
  $('span', pill).textContent = online ? format(text('play.serverOnline'), server) : text('play.serverOffline');

  const shown = online ? players.slice(0, FACES_SHOWN) : [];
  const items = shown.map((name, index) => face(name, index));
  const surplus = online ? Number(server.count) - shown.length : 0;
  if (shown.length > 0 && surplus > 0) {
    const more = document.createElement('span');
    more.className = 'face more';
    more.textContent = `+${surplus}`;
    const rest = players.slice(FACES_SHOWN);
    more.title = rest.length > 0 ? rest.join(', ') : format(text('play.morePlayers'), { count: surplus });
    items.push(more);
  }
  $('#server-faces').replaceChildren(...items);
}

export function showRestart() {
  const card = $('#server-restart');
  const server = currentServer();
  const at = server?.online === true && Number.isFinite(server.nextRestart) ? server.nextRestart : 0;
  const left = at !== 0 ? at - Math.floor(Date.now() / 1000) : 0;
  if (left <= 0) {
    if (!card.hidden) card.hidden = true; // setting it again is a write all the same
    return;
  }
  card.hidden = false;
  const open = left <= RESTART_SOON;
  card.classList.toggle('open', open);
  card.classList.toggle('urgent', left <= RESTART_URGENT);
  const share = open ? (left / RESTART_SOON).toFixed(4) : '1';
  if (card.style.getPropertyValue('--left') !== share) card.style.setProperty('--left', share);
  put($('.restart-title', card), open
    ? text('play.restartTitle')
    : format(text('play.restartAt'), { time: clock.format(new Date(at * 1000)) }));
  put($('.restart-time', card), open ? `${Math.floor(left / 60)}:${String(left % 60).padStart(2, '0')}` : '');
}

// The tick runs every second; writing the same text again would still repaint the card.
function put(el, value) {
  if (el.textContent !== value) el.textContent = value;
}

export function face(name, index = 0) {
  const el = document.createElement('span');
  el.className = 'face';
  el.dataset.name = name;
  el.style.animationDelay = `${index * 30}ms`;
  el.textContent = (Array.from(name)[0] ?? '').toUpperCase();
  faceImage(name).then((image) => {
    if (!image) return;
    const canvas = document.createElement('canvas');
    canvas.width = 8;
    canvas.height = 8;
    const g = canvas.getContext('2d');
    g.imageSmoothingEnabled = false;
    g.drawImage(image, 8, 8, 8, 8, 0, 0, 8, 8);
    g.drawImage(image, 40, 8, 8, 8, 0, 0, 8, 8);
    el.replaceChildren(canvas);
  });
  return el;
}

export function faceImage(name) {
  const now = Date.now();
  const cached = faces.get(name);
  if (cached && now - cached.at < FACES_KEPT) return cached.image;
  const image = call('player_skin', { name })
    .then((url) => (typeof url === 'string' && url.startsWith('data:image/') ? loadImage(url) : null))
    .catch(() => null);
  faces.set(name, { at: now, image });
  return image;
}
