// Home pictures: gallery ids to scheme URLs, thumbs and the hero, the picture's colours, the cache and pack changes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withBrowser, openPage, value, error, ACCOUNT, STARTUP, SETTINGS } from './harness.mjs';
import { encodePng, solid } from './images.mjs';
import { ru } from '../../web/strings.js';

let server;
let browser;
withBrowser((s, b) => {
  server = s;
  browser = b;
});

// Chromium has no hml scheme: the fake bridge turns an id into a URL of the test server, which serves the
// picture put there under the same encoded id.
const BASE = '/hml/';
const urlPath = (id) => BASE + encodeURIComponent(id);
let prefix = 0;
function pictures(colours) {
  prefix++;
  const ids = [];
  for (const [name, colour] of Object.entries(colours)) {
    const id = `${name.startsWith('w') ? 'wallpapers' : 'screenshots'}/${prefix}-${name}.png`;
    if (colour) server.files.set(urlPath(id), { type: 'image/png', body: encodePng(96, 54, solid(96, 54, colour)) });
    ids.push(id);
  }
  return ids;
}
const reads = (id) => server.requests.filter((p) => p === urlPath(id)).length;

const RED = [220, 40, 40];
const TEAL = [30, 170, 160];
const GREY = [128, 128, 128];

async function signedIn(answers, startup = STARTUP) {
  const h = await openPage(browser, server, {
    answers: { startup: value(startup), account: value(ACCOUNT), ...answers },
    schemeBase: server.origin + BASE,
  });
  await h.waitForView('main');
  return h;
}

const hero = (h) => h.page.evaluate(async () => {
  const { state } = await import('./page.js');
  const layers = [...document.querySelectorAll('#hero .hero-image')];
  const thumbs = [...document.querySelectorAll('#thumbs .thumb')];
  return {
    galleryHidden: document.querySelector('#gallery').hidden,
    hasImage: document.querySelector('#hero').classList.contains('has-image'),
    shown: layers.map((l) => l.classList.contains('shown')),
    sources: layers.map((l) => l.getAttribute('src')?.slice(0, 23) ?? null),
    thumbs: thumbs.map((t) => ({
      image: t.style.backgroundImage.startsWith('url("data:image/jpeg'),
      selected: t.classList.contains('selected'),
    })),
    picture: state.picture,
    pictureHue: state.pictureHue,
    pictures: state.pictures,
  };
});
const waitShown = (h, index) => h.page.waitForFunction(
  (i) => document.querySelectorAll('#thumbs .thumb')[i]?.classList.contains('selected'), index);
const waitThumbs = (h) => h.page.waitForFunction(
  () => [...document.querySelectorAll('#thumbs .thumb')].every((t) => t.style.backgroundImage));
const primary = (h) => h.page.evaluate(() => document.documentElement.style.getPropertyValue('--primary'));
const schemePrimary = (h, hue) => h.page.evaluate(async (x) => {
  const [r, g, b] = (await import('./theme.js')).scheme(x).primary;
  return `rgb(${r} ${g} ${b})`;
}, hue);
// The colours fade over a set time, which a loaded machine can outlast: wait for the fade to reach `expected`.
const fadedTo = async (h, expected) => {
  const reached = (c) => document.documentElement.style.getPropertyValue('--primary') === c;
  await h.page.waitForFunction(reached, expected).catch(() => {});
  return primary(h);
};

test('the gallery ids load through scheme URLs: thumbs, the first picture in the hero and its colours', async () => {
  const ids = pictures({ w1: RED, s1: TEAL, s2: GREY });
  const h = await signedIn({ gallery: value(ids) });
  await waitThumbs(h);
  await waitShown(h, 0);
  const seen = await hero(h);
  assert.equal(seen.galleryHidden, false);
  assert.equal(seen.hasImage, true);
  const thumb = (selected) => ({ image: true, selected });
  assert.deepEqual(seen.thumbs, [thumb(true), thumb(false), thumb(false)]);
  assert.equal(seen.shown.filter(Boolean).length, 1);
  assert.equal(seen.sources[seen.shown.indexOf(true)], 'data:image/jpeg;base64,');
  assert.deepEqual(seen.pictures, ids);
  assert.equal(typeof seen.pictureHue, 'number');
  // "dynamic" colours follow the picture shown, after the fade.
  const expected = await schemePrimary(h, seen.pictureHue);
  assert.equal(await fadedTo(h, expected), expected);
  for (const id of ids) assert.equal(reads(id), 1, `${id} read once`);
  const order = (await h.commands()).filter((c) => c === 'packs' || c === 'gallery');
  assert.deepEqual(order, ['packs', 'gallery'], 'the pictures load after the pack list');
  assert.deepEqual(h.outside, []);
  assert.deepEqual(h.errors, []);
  await h.close();
});

test('a thumb shows its picture on the other layer; a grey picture gives the default colours', async () => {
  const ids = pictures({ w1: RED, s1: TEAL, s2: GREY });
  const h = await signedIn({ gallery: value(ids) });
  await waitShown(h, 0);
  const first = await hero(h);
  await h.page.click('#thumbs .thumb:nth-child(2)');
  await waitShown(h, 1);
  let seen = await hero(h);
  assert.equal(seen.picture, 1);
  assert.deepEqual(seen.shown, first.shown.map((s) => !s), 'the cross-fade uses the other layer');
  assert.notEqual(seen.pictureHue, first.pictureHue);
  await h.page.click('#thumbs .thumb:nth-child(3)');
  await waitShown(h, 2);
  seen = await hero(h);
  assert.equal(seen.pictureHue, null);
  const expected = await schemePrimary(h, null);
  assert.equal(await fadedTo(h, expected), expected);
  for (const id of ids) assert.equal(reads(id), 1, 'switching never reads a picture again');
  await h.close();
});

test('a failed picture stays empty and is not tried again; a failed first one leaves the hero as it was', async () => {
  const shown = pictures({ w1: RED });
  const failing = pictures({ s1: null, s2: TEAL });
  const h = await signedIn({ gallery: [value(shown), value(failing), value([...failing].reverse())] });
  await waitShown(h, 0);
  const before = await hero(h);

  await h.run('pictures.js', 'loadGallery');
  await h.page.waitForFunction(() => document.querySelectorAll('#thumbs .thumb')[1]?.style.backgroundImage);
  let seen = await hero(h);
  assert.deepEqual(seen.thumbs, [{ image: false, selected: false }, { image: true, selected: false }]);
  assert.deepEqual(seen.shown, before.shown, 'the hero keeps the earlier picture');
  assert.equal(seen.hasImage, true);
  await h.page.click('#thumbs .thumb:nth-child(1)');
  await h.page.waitForTimeout(100);
  assert.deepEqual((await hero(h)).thumbs.map((t) => t.selected), [false, false], 'its thumb does nothing');

  await h.run('pictures.js', 'loadGallery');
  await waitShown(h, 0);
  seen = await hero(h);
  assert.deepEqual(seen.thumbs, [{ image: true, selected: true }, { image: false, selected: false }]);
  assert.equal(reads(failing[0]), 1, 'the failed picture was asked for once');
  assert.equal(reads(failing[1]), 1);
  await h.close();
});

test('after a game the same list changes nothing; a new screenshot rebuilds the thumbs from the cache', async () => {
  const ids = pictures({ s1: RED, s2: TEAL });
  const [added] = pictures({ s0: GREY });
  const h = await signedIn({ gallery: [value(ids), value(ids), value([added, ...ids])] });
  await waitShown(h, 0);
  await h.page.click('#thumbs .thumb:nth-child(2)');
  await waitShown(h, 1);
  await h.page.evaluate(() => { document.querySelector('#thumbs .thumb').dataset.mark = 'old'; });

  await h.emit('game', { running: false, code: 0, stopped: false });
  await h.page.waitForFunction(() => window.__fake.log.filter((e) => e.cmd === 'gallery').length === 2);
  await h.page.waitForTimeout(100);
  assert.equal(await h.page.evaluate(() => document.querySelector('#thumbs .thumb').dataset.mark), 'old');
  assert.equal((await hero(h)).picture, 1);

  await h.emit('game', { running: false, code: 0, stopped: false });
  await waitShown(h, 0);
  const seen = await hero(h);
  assert.deepEqual(seen.pictures, [added, ...ids]);
  assert.equal(seen.thumbs.length, 3);
  assert.equal(seen.pictureHue, null, 'the new first picture is shown');
  for (const id of ids) assert.equal(reads(id), 1, 'cached pictures are not read again');
  await h.close();
});

test('another pack reads its pictures afresh, even under the same ids', async () => {
  const ids = pictures({ w1: RED, s1: TEAL });
  const h = await signedIn({ gallery: value(ids), save_settings: value({ ...SETTINGS, pack: 'other' }) });
  await waitShown(h, 0);
  const redHue = (await hero(h)).pictureHue;
  // The new pack's folder holds other pictures under the same names.
  server.files.set(urlPath(ids[0]), { type: 'image/png', body: encodePng(96, 54, solid(96, 54, TEAL)) });
  await h.run('launch.js', 'choosePack', 'other');
  await h.page.waitForFunction(async (hue) => document.querySelector('#thumbs .thumb.selected') !== null
    && (await import('./page.js')).state.pictureHue !== hue, redHue);
  await waitThumbs(h);
  assert.equal(reads(ids[0]), 2);
  assert.equal(reads(ids[1]), 2);
  assert.equal((await h.commands()).filter((c) => c === 'gallery').length, 2);
  await h.close();
});

test('an empty gallery hides the strip, takes the picture away and fades back to the default colours', async () => {
  const ids = pictures({ w1: TEAL });
  const h = await signedIn({ gallery: [value(ids), error('io')] });
  await waitShown(h, 0);
  const plain = await schemePrimary(h, null);
  await h.page.waitForFunction((c) => document.documentElement.style.getPropertyValue('--primary') !== c, plain);
  assert.notEqual(await primary(h), plain);
  await h.run('pictures.js', 'loadGallery');
  await h.page.waitForFunction(() => document.querySelector('#gallery').hidden);
  const seen = await hero(h);
  assert.equal(seen.hasImage, false);
  assert.deepEqual(seen.shown, [false, false]);
  assert.deepEqual(seen.thumbs, []);
  assert.equal(seen.pictureHue, null);
  const expected = await schemePrimary(h, null);
  assert.equal(await fadedTo(h, expected), expected);
  await h.close();
});

test('copies cover their box from the centre of the picture and are never enlarged', async () => {
  const h = await openPage(browser, server);
  const sizes = await h.page.evaluate(async () => {
    const { resized } = await import('./pictures.js');
    const { loadImage } = await import('./page.js');
    const source = (w, h, band) => {
      const c = document.createElement('canvas');
      c.width = w;
      c.height = h;
      const ctx = c.getContext('2d');
      ctx.fillStyle = '#00ff00';
      ctx.fillRect(0, 0, w, h);
      ctx.fillStyle = '#ff0000';
      ctx.fillRect(0, 0, band, h);
      ctx.fillRect(w - band, 0, band, h);
      return loadImage(c.toDataURL('image/png'), false);
    };
    const measure = async (url) => {
      const image = await loadImage(url, false);
      const c = document.createElement('canvas');
      c.width = image.naturalWidth;
      c.height = image.naturalHeight;
      const ctx = c.getContext('2d');
      ctx.drawImage(image, 0, 0);
      const edge = Array.from(ctx.getImageData(1, (c.height / 2) | 0, 1, 1).data);
      const size = [image.naturalWidth, image.naturalHeight];
      return { size, jpeg: url.startsWith('data:image/jpeg'), edgeRed: edge[0] > 128 };
    };
    // 150 px red bands at both sides lie outside the centre 1620 × 1080 that a 3:2 thumb keeps.
    const shot = await source(1920, 1080, 149);
    const small = await source(800, 450, 0);
    return {
      hero: await measure(resized(shot, 1600, 900)),
      thumb: await measure(resized(shot, 144, 96)),
      small: await measure(resized(small, 1600, 900)),
    };
  });
  assert.deepEqual(sizes.hero.size, [1600, 900]);
  assert.equal(sizes.hero.edgeRed, true, 'a 16:9 copy keeps the whole width');
  assert.deepEqual(sizes.thumb.size, [144, 96]);
  assert.equal(sizes.thumb.edgeRed, false, 'the thumb is cut from the centre');
  assert.deepEqual(sizes.small.size, [800, 450]);
  assert.equal(sizes.hero.jpeg && sizes.thumb.jpeg, true);
  await h.close();
});

test('the screenshots button opens the folder; its failure shows in the snackbar', async () => {
  const ids = pictures({ s1: RED });
  const h = await signedIn({ gallery: value(ids), open_folder: [value(null), error('io', 'denied')] });
  await waitShown(h, 0);
  await h.page.click('#open-screenshots');
  await h.page.click('#open-screenshots');
  await h.page.waitForFunction((t) => document.querySelector('.snackbar-text').textContent === t, ru.errors.io);
  assert.deepEqual((await h.calls()).filter((c) => c.cmd === 'open_folder').map((c) => c.args),
    [{ which: 'screenshots' }, { which: 'screenshots' }]);
  await h.close();
});
