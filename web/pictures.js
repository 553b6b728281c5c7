// Home pictures: the selected pack's wallpapers and screenshots in the hero, with thumbs and the picture's hue.
import { state, $, $$, call, imageUrl, loadImage, applyTheme, aria } from './page.js';
import { hueOf } from './theme.js';

// Gallery id -> promise of {hero, thumb, hue}; a failed load stays, so it is not tried again until the
// cache is emptied on a change of pack.
export const pictureCache = new Map();

// Bumped on every change of pack. The browser keeps decoded images by URL, so a new pack's picture under
// an id read before would show the old pack's copy; the scheme ignores the query, which tells them apart.
let generation = 0;

function pictureUrl(id) {
  const url = imageUrl(id);
  return generation === 0 ? url : `${url}?pack=${generation}`;
}

// A JPEG copy that covers width × height, cut from the centre, never enlarged.
export function resized(image, width, height) {
  const iw = image.naturalWidth || image.width;
  const ih = image.naturalHeight || image.height;
  const scale = Math.max(width / iw, height / ih);
  const sw = width / scale;
  const sh = height / scale;
  const shrink = Math.min(1, scale);
  const canvas = document.createElement('canvas');
  canvas.width = Math.round(sw * shrink);
  canvas.height = Math.round(sh * shrink);
  const ctx = canvas.getContext('2d');
  ctx.imageSmoothingQuality = 'high';
  ctx.drawImage(image, (iw - sw) / 2, (ih - sh) / 2, sw, sh, 0, 0, canvas.width, canvas.height);
  return canvas.toDataURL('image/jpeg', 0.86);
}

export function picture(id) {
  if (!pictureCache.has(id)) {
    pictureCache.set(id, loadImage(pictureUrl(id), true).then((image) => ({
      hero: resized(image, 1600, 900),
      thumb: resized(image, 144, 96),
      hue: hueOf(image),
    })));
  }
  return pictureCache.get(id);
}

// The pictures belong to the pack's folder: a new pack reads its pictures afresh, even under the same ids.
export function forgetPictures() {
  pictureCache.clear();
  generation++;
  state.pictures = [];
}

export async function showPicture(index) {
  let loaded;
  try {
    loaded = await picture(state.pictures[index]);
  } catch {
    return;
  }
  state.picture = index;
  const layers = $$('#hero .hero-image');
  const front = layers.find((layer) => !layer.classList.contains('shown')) ?? layers[0];
  const back = layers.find((layer) => layer !== front);
  front.src = loaded.hero;
  front.classList.add('shown');
  back?.classList.remove('shown');
  $('#hero').classList.add('has-image');
  $$('#thumbs .thumb').forEach((thumb, i) => {
    thumb.classList.toggle('selected', i === index);
    aria(thumb, 'current', i === index ? 'true' : null);
  });
  state.pictureHue = loaded.hue;
  applyTheme(true);
}

export async function loadGallery() {
  let list;
  try {
    list = await call('gallery');
  } catch {
    list = [];
  }
  if (!Array.isArray(list)) list = [];
  if (list.length > 0 && list.join(',') === state.pictures.join(',')) return;
  state.pictures = list;
  $('#gallery').hidden = list.length === 0;
  const thumbs = list.map((id, index) => {
    const thumb = document.createElement('button');
    thumb.type = 'button';
    thumb.className = 'thumb';
    // The picture's own file name: the thumb shows no text of its own.
    thumb.setAttribute('aria-label', id.slice(id.lastIndexOf('/') + 1));
    thumb.addEventListener('click', () => showPicture(index));
    return thumb;
  });
  $('#thumbs').replaceChildren(...thumbs);
  if (list.length === 0) {
    $('#hero').classList.remove('has-image');
    for (const layer of $$('#hero .hero-image')) layer.classList.remove('shown');
    state.pictureHue = null;
    applyTheme(true);
    return;
  }
  for (const [index, id] of list.entries()) {
    let loaded = null;
    try {
      loaded = await picture(id);
    } catch {
      loaded = null;
    }
    if (state.pictures !== list) return; // a newer list took over
    if (!loaded) continue;
    thumbs[index].style.backgroundImage = `url("${loaded.thumb}")`;
    if (index === 0) showPicture(0);
  }
}
