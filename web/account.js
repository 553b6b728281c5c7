// Account page: profile, skin try-on and upload, arm model, password change, sign-out.
import {
  state, viewers, hooks, $, $$, call, text, snack, failed, select, onSubmit, showFormError, sameSignIn, keepDigits,
  resetForm,
} from './page.js';
import { format } from './strings.js';
import { wake, tokenColour } from './skin3d.js';

const MAX_SKIN_BYTES = 24000;
const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
const LATE = Symbol('late');

// One command for the signed-in player. A reply that lands once that sign-in has ended gives LATE, and a late
// failure is dropped: neither may reach the sign-in view or the next player's page.
async function forThisSignIn(cmd, args) {
  const current = sameSignIn();
  let result;
  try {
    result = await call(cmd, args);
  } catch (error) {
    if (current()) throw error;
    return LATE;
  }
  return current() ? result : LATE;
}

function decodeImage(source) {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error('not an image'));
    image.src = source;
  });
}

// The saved skin decoded once per Base64 text; a picture that does not decode counts as none.
let saved = { png: null, image: Promise.resolve(null) };
function savedImage(skin) {
  if (!skin) return Promise.resolve(null);
  if (saved.png !== skin.png) {
    saved = { png: skin.png, image: decodeImage(`data:image/png;base64,${skin.png}`).catch(() => null) };
  }
  return saved.image;
}

export function setAccount(account) {
  state.account = account;
  if (!account) return;
  $('#play-name').textContent = account.name;
  // The profile card cuts a long name or address; the title keeps it whole.
  const name = $('#account-name');
  name.textContent = account.name;
  name.title = account.name;
  const email = $('#account-email');
  email.textContent = account.email ?? text('account.noEmail');
  email.title = email.textContent;
  $('#change-password').disabled = !account.email;
  drawSkin();
}

function drawHead(canvas, image) {
  const ctx = canvas.getContext('2d');
  ctx.imageSmoothingEnabled = false;
  ctx.clearRect(0, 0, 8, 8);
  if (image) {
    ctx.drawImage(image, 8, 8, 8, 8, 0, 0, 8, 8);
    ctx.drawImage(image, 40, 8, 8, 8, 0, 0, 8, 8);
    return;
  }
  ctx.fillStyle = tokenColour('on-primary-container');
  ctx.fillRect(0, 0, 8, 8);
  ctx.fillStyle = tokenColour('on-primary');
  ctx.fillRect(2, 4, 1, 1);
  ctx.fillRect(5, 4, 1, 1);
}

let drawing = 0;

// The skin change being sent, if any: what it stores ({image, slim}; image null for no skin, absent for the
// saved picture), whether it is the try-on, and the sign-in it belongs to. While it lasts the page shows that
// skin and no control starts another change, which would be built from what is about to be replaced.
let sending = null;
const inFlight = () => (sending !== null && sending.current() ? sending : null);

// Redraws every picture of the skin: the figures, the heads and the controls that follow the skin.
export async function drawSkin() {
  const ticket = ++drawing;
  const skin = state.account?.skin ?? null;
  const image = await savedImage(skin);
  if (ticket !== drawing) return; // a newer call draws the newer state
  const pending = state.pending;
  const change = inFlight();
  let shown = pending ?? (image ? { image, slim: Boolean(skin.slim) } : null);
  if (change) {
    const picture = change.image === undefined ? image : change.image;
    shown = picture ? { image: picture, slim: change.slim } : null;
  }

  viewers.hero?.setSkin(image, Boolean(skin?.slim));
  viewers.account?.setSkin(shown ? shown.image : null, shown ? shown.slim : false);
  wake();

  for (const canvas of $$('canvas.head')) drawHead(canvas, image);

  const model = $('#skin-model');
  if (model) {
    select(model, (item) => shown !== null && (item.dataset.slim === '1') === shown.slim);
    for (const item of $$('.seg-item', model)) item.disabled = shown === null || change !== null;
  }
  $('#skin-remove').disabled = !skin || pending !== null || change !== null;
  $('#skin-upload').disabled = change !== null;
  $('#skin-cancel').disabled = change !== null;
  const tryingOn = pending !== null || change?.tryOn === true;
  $('#skin-pending').hidden = !tryingOn;
  $('.stage-hint', $('#skin-stage')).hidden = tryingOn;
}

function readDataUrl(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

async function isPng(file) {
  const head = new Uint8Array(await file.slice(0, PNG_SIGNATURE.length).arrayBuffer());
  return head.length === PNG_SIGNATURE.length && PNG_SIGNATURE.every((byte, i) => head[i] === byte);
}

// Puts a chosen file on the account figure without saving it.
export async function tryOn(file) {
  if (!file || inFlight()) return;
  if (file.size > MAX_SKIN_BYTES) {
    snack(text('account.skinTooBig'));
    return;
  }
  let png;
  let image;
  try {
    // The backend stores the bytes as a PNG, so another picture format is refused even at 64 × 64.
    if (!(await isPng(file))) throw new Error('not a PNG');
    const url = await readDataUrl(file);
    png = url.slice(url.indexOf(',') + 1);
    image = await decodeImage(`data:image/png;base64,${png}`);
  } catch {
    image = null;
  }
  if (!image || image.naturalWidth !== 64 || image.naturalHeight !== 64) {
    snack(text('account.skinWrongSize'));
    return;
  }
  if (inFlight()) return;
  const slim = state.pending?.slim ?? state.account?.skin?.slim ?? false;
  state.pending = { png, image, slim: Boolean(slim) };
  await drawSkin();
}

// Sends one change to the backend and shows its result, unless the player has signed out meanwhile. `sent` is
// what the change stores, shown while it is on its way.
export async function changeSkin(cmd, args, done, sent) {
  if (inFlight()) return;
  const before = state.account;
  const current = sameSignIn();
  const mine = { ...sent, current };
  sending = mine;
  state.pending = null;
  drawSkin();
  let account;
  try {
    account = await forThisSignIn(cmd, args);
  } catch (error) {
    if (sending === mine) sending = null;
    failed(error);
    // An expired session has already left for the sign-in view; the old account must not come back.
    if (current()) setAccount(before);
    return;
  }
  if (sending === mine) sending = null;
  if (account === LATE) return;
  setAccount(account);
  if (done) snack(done);
}

function openPasswordDialog() {
  const start = $('#password-start');
  const confirm = $('#password-confirm');
  start.hidden = false;
  resetForm(confirm);
  confirm.hidden = true;
  showFormError(start, null);
  $('#password-hint').textContent = format(text('account.passwordStartHint'), { email: state.account?.email ?? '' });
  $('#password-dialog').showModal();
}

function setupPassword() {
  const start = $('#password-start');
  const confirm = $('#password-confirm');
  onSubmit(start, async () => {
    if ((await forThisSignIn('reset_start', { email: state.account.email })) === LATE) return;
    start.hidden = true;
    confirm.hidden = false;
    showFormError(confirm, null);
    $('input', confirm).focus();
  });
  onSubmit(confirm, async (fields) => {
    const { code, password } = fields;
    if ((await forThisSignIn('reset_confirm', { email: state.account.email, code, password })) === LATE) return;
    $('#password-dialog').close();
    await call('logout').catch(() => {});
    hooks.leave(text('auth.resetDone'));
  });
  $('#change-password').addEventListener('click', openPasswordDialog);
  keepDigits(confirm.elements.namedItem('code'));
}

function setupStage() {
  const stage = $('#skin-stage');
  const over = (event) => {
    event.preventDefault();
    stage.classList.add('dragover');
  };
  stage.addEventListener('dragenter', over);
  stage.addEventListener('dragover', over);
  stage.addEventListener('dragleave', (event) => {
    if (!stage.contains(event.relatedTarget)) stage.classList.remove('dragover');
  });
  stage.addEventListener('drop', (event) => {
    event.preventDefault();
    stage.classList.remove('dragover');
    tryOn(event.dataTransfer?.files?.[0]);
  });
}

export function setupAccount() {
  const input = $('#skin-file');
  $('#skin-upload').addEventListener('click', () => input.click());
  input.addEventListener('change', () => {
    const file = input.files?.[0];
    input.value = '';
    tryOn(file);
  });
  setupStage();

  const apply = $('#skin-apply');
  apply.addEventListener('click', async () => {
    const pending = state.pending;
    if (!pending) return;
    apply.classList.add('loading');
    try {
      const { png, image, slim } = pending;
      await changeSkin('set_skin', { png, slim }, text('account.skinSaved'), { image, slim, tryOn: true });
    } finally {
      apply.classList.remove('loading');
    }
  });
  $('#skin-cancel').addEventListener('click', () => {
    state.pending = null;
    drawSkin();
  });
  $('#skin-remove').addEventListener('click', () => {
    changeSkin('clear_skin', {}, text('account.skinRemoved'), { image: null, slim: false });
  });
  for (const item of $$('#skin-model .seg-item')) {
    item.addEventListener('click', () => {
      const slim = item.dataset.slim === '1';
      if (state.pending) {
        state.pending.slim = slim;
        drawSkin();
        return;
      }
      const skin = state.account?.skin;
      if (skin && Boolean(skin.slim) !== slim) changeSkin('set_skin', { png: skin.png, slim }, undefined, { slim });
    });
  }

  $('#logout').addEventListener('click', async () => {
    await call('logout').catch(() => {});
    hooks.leave();
  });
  setupPassword();
}
