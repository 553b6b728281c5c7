// The 3D skin figure: a known skin on the canvas, turning, holes and layers, sizes, theme and on-demand drawing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withBrowser, openPage } from './harness.mjs';
import { encodePng } from './images.mjs';

let server;
let browser;
withBrowser((s, b) => {
  server = s;
  browser = b;
});

// A 64 × 64 skin from rectangles [x, y, w, h, [r, g, b, a]] over a transparent image, as Base64.
function skin(rects) {
  const rgba = new Uint8Array(64 * 64 * 4);
  for (const [x, y, w, h, colour] of rects) {
    const rgbaColour = colour.length === 4 ? colour : [...colour, 255];
    for (let j = y; j < y + h; j++) for (let i = x; i < x + w; i++) rgba.set(rgbaColour, (j * 64 + i) * 4);
  }
  return encodePng(64, 64, rgba).toString('base64');
}

// Every part's base layer in one pure colour: head red, body green, arms blue, legs yellow.
const PURE = skin([
  [0, 0, 32, 16, [240, 0, 0]],
  [16, 16, 24, 16, [0, 240, 0]],
  [40, 16, 16, 16, [0, 0, 240]], [32, 48, 16, 16, [0, 0, 240]],
  [0, 16, 16, 16, [240, 240, 0]], [16, 48, 16, 16, [240, 240, 0]],
]);

// Runs in the page: a canvas of the given CSS size on top of everything, a viewer on it, optionally a skin.
// The viewer is kept in window.__viewer; helpers to wait for frames and to read the canvas are installed.
async function mount(h, { width = 210, height = 380, options = {}, png = null, slim = false, hidden = false } = {}) {
  await h.page.evaluate(async ({ width, height, options, png, slim, hidden }) => {
    const { SkinViewer } = await import('./skin3d.js');
    document.querySelector('#test-figure')?.remove();
    const canvas = document.createElement('canvas');
    canvas.id = 'test-figure';
    canvas.style.cssText = `position:fixed;left:0;top:0;width:${width}px;height:${height}px;z-index:99999;`
      + `display:${hidden ? 'none' : 'block'};background:transparent`;
    document.body.append(canvas);
    const viewer = new SkinViewer(canvas, options);
    if (png) {
      const image = new Image();
      image.src = `data:image/png;base64,${png}`;
      await image.decode();
      viewer.setSkin(image, slim);
    }
    window.__viewer = viewer;
    window.__frames = (n = 2) => new Promise((resolve) => {
      const step = () => (--n <= 0 ? resolve() : requestAnimationFrame(step));
      requestAnimationFrame(step);
    });
    window.__pixels = () => {
      const c = document.querySelector('#test-figure');
      return Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data);
    };
    await window.__frames();
  }, { width, height, options, png, slim, hidden });
}

const pixels = (h) => h.page.evaluate(() => window.__pixels());
const pixelAt = (h, x, y) => h.page.evaluate(([x, y]) => {
  const c = document.querySelector('#test-figure');
  return Array.from(c.getContext('2d').getImageData(x, y, 1, 1).data);
}, [x, y]);

// Opaque pixels by their colour class; mixed ones are edges or something that is not the pure skin.
function classify(data) {
  const counts = { red: 0, green: 0, blue: 0, yellow: 0, mixed: 0, opaque: 0, shadow: 0 };
  for (let i = 0; i < data.length; i += 4) {
    const [r, g, b, a] = data.slice(i, i + 4);
    if (a === 0) continue;
    if (a < 255) {
      if (r === 0 && g === 0 && b === 0) counts.shadow++;
      continue;
    }
    counts.opaque++;
    const on = (v) => v > 20;
    const key = `${+on(r)}${+on(g)}${+on(b)}`;
    const name = { '100': 'red', '010': 'green', '001': 'blue', '110': 'yellow' }[key];
    counts[name ?? 'mixed']++;
  }
  return counts;
}

test('a known skin is drawn on the canvas: every part in its colour, no placeholder, a shadow', async () => {
  const h = await openPage(browser, server);
  await mount(h, { png: PURE });
  const counts = classify(await pixels(h));
  assert.ok(counts.opaque > 5000, `figure drawn: ${JSON.stringify(counts)}`);
  for (const part of ['red', 'green', 'blue', 'yellow']) {
    assert.ok(counts[part] > 400, `${part}: ${JSON.stringify(counts)}`);
  }
  // The placeholder is pink and grey-pink; a pure skin leaves only a few mixed edge pixels.
  assert.ok(counts.mixed < counts.opaque * 0.03, JSON.stringify(counts));
  assert.ok(counts.shadow > 100, 'the soft shadow under the feet');
  assert.equal(await h.page.evaluate(() => window.__viewer.custom), true);
  assert.deepEqual(h.errors, []);
  await h.close();
});

test('without a skin the figure is the placeholder in the theme colours', async () => {
  const h = await openPage(browser, server);
  await mount(h);
  const counts = classify(await pixels(h));
  assert.ok(counts.opaque > 5000);
  assert.ok(counts.mixed > counts.opaque * 0.9, 'placeholder colours are not pure channels');
  assert.equal(await h.page.evaluate(() => window.__viewer.custom), false);
  await h.close();
});

test('dragging turns the figure: yaw without limit, pitch held within its range, and the picture changes', async () => {
  const h = await openPage(browser, server);
  await mount(h, { width: 300, height: 400, png: PURE, options: { interactive: true, yaw: -0.4, pitch: 0.16 } });
  const before = await pixels(h);
  const angles = () => h.page.evaluate(() => [window.__viewer.yaw, window.__viewer.pitch, window.__viewer.turning]);

  await h.page.mouse.move(150, 200);
  await h.page.mouse.down();
  await h.page.mouse.move(250, 200);
  let [yaw, pitch, turning] = await angles();
  assert.ok(Math.abs(yaw - 0.8) < 1e-9, `yaw ${yaw}`);
  assert.ok(Math.abs(pitch - 0.16) < 1e-9);
  assert.equal(turning, true);
  await h.page.mouse.move(250, 300);
  [yaw, pitch] = await angles();
  assert.equal(pitch, 0.7);
  await h.page.mouse.move(250, 100);
  [yaw, pitch] = await angles();
  assert.equal(pitch, -0.4);
  await h.page.mouse.move(50, 100);
  await h.page.mouse.move(850, 100);
  [yaw] = await angles();
  assert.ok(Math.abs(yaw - (0.8 - 2.4 + 9.6)) < 1e-9, `yaw has no limit: ${yaw}`);
  await h.page.mouse.up();
  [, , turning] = await angles();
  assert.equal(turning, false);
  await h.page.evaluate(() => window.__frames());

  const after = await pixels(h);
  let differing = 0;
  for (let i = 0; i < before.length; i += 4) if (before[i + 3] !== after[i + 3] || before[i] !== after[i]) differing++;
  assert.ok(differing > 1000, `picture changed in ${differing} pixels`);
  assert.ok(classify(after).opaque > 3000);
  await h.close();
});

test('a figure that is not interactive ignores the pointer', async () => {
  const h = await openPage(browser, server);
  await mount(h, { width: 300, height: 400, png: PURE, options: { yaw: -0.4 } });
  await h.page.mouse.move(150, 200);
  await h.page.mouse.down();
  await h.page.mouse.move(250, 260);
  await h.page.mouse.up();
  assert.deepEqual(await h.page.evaluate(() => [window.__viewer.yaw, window.__viewer.pitch]), [-0.4, 0.16]);
  await h.close();
});

// Looking straight at the front (yaw 0, pitch 0) of a 210 × 380 canvas: 10 px per unit, ground at y 355.
const unitAt = (y) => 190 + 16.5 * 10 - y * 10;

test('layers: a transparent hat shows the bare head, an opaque one covers it', async () => {
  const h = await openPage(browser, server);
  const options = { yaw: 0, pitch: 0 };
  const head = [0, 0, 32, 16, [240, 0, 0]];
  await mount(h, { png: skin([head]), options });
  const bare = await pixelAt(h, 105, unitAt(28));
  assert.ok(bare[0] > 100 && bare[1] === 0 && bare[2] === 0 && bare[3] === 255, `bare head ${bare}`);
  await mount(h, { png: skin([head, [32, 0, 32, 16, [0, 0, 240]]]), options });
  const hat = await pixelAt(h, 105, unitAt(28));
  assert.ok(hat[2] > 100 && hat[0] === 0 && hat[3] === 255, `hat ${hat}`);
  await h.close();
});

test('through a hole in the base layer one sees the outer layer from inside, never the base box inside', async () => {
  const h = await openPage(browser, server);
  const options = { yaw: 0, pitch: 0 };
  // The body's base box in magenta with a transparent front; the outer layer's back face in green.
  const body = [16, 16, 24, 16, [255, 0, 255]];
  const front = [20, 20, 8, 12, [0, 0, 0, 0]];
  const outerBack = [32, 36, 8, 12, [0, 200, 0]];
  await mount(h, { png: skin([body, front, outerBack]), options });
  assert.deepEqual(await pixelAt(h, 105, unitAt(18)), [0, 100, 0, 255], 'inside of the outer layer at light 0.5');
  await mount(h, { png: skin([body, front]), options });
  assert.equal((await pixelAt(h, 105, unitAt(18)))[3], 0, 'the background shows through both layers');
  await h.close();
});

test('slim arms are narrower than wide ones', async () => {
  const h = await openPage(browser, server);
  const arms = skin([[40, 16, 16, 16, [0, 0, 240]], [32, 48, 16, 16, [0, 0, 240]]]);
  const width = async (slim) => {
    await mount(h, { png: arms, slim, options: { yaw: 0, pitch: 0 } });
    const row = await h.page.evaluate((y) => {
      const c = document.querySelector('#test-figure');
      return Array.from(c.getContext('2d').getImageData(0, y, c.width, 1).data);
    }, unitAt(21));
    let blue = 0;
    for (let i = 0; i < row.length; i += 4) if (row[i + 3] === 255 && row[i + 2] > 100) blue++;
    return blue;
  };
  const wide = await width(false);
  const slim = await width(true);
  // Two arms at 10 px per unit, the outer layer is transparent: 80 px wide, 60 px slim (edges aside).
  assert.ok(Math.abs(wide - 80) <= 4, `wide ${wide}`);
  assert.ok(Math.abs(slim - 60) <= 4, `slim ${slim}`);
  await h.close();
});

test('a hidden canvas draws nothing, and draws once it is visible and woken', async () => {
  const h = await openPage(browser, server);
  await mount(h, { png: PURE, hidden: true });
  const size = () => h.page.evaluate(() => [window.__viewer.canvas.width, window.__viewer.canvas.height]);
  assert.deepEqual(await size(), [300, 150]);
  await h.page.evaluate(async () => {
    window.__viewer.canvas.style.display = 'block';
    (await import('./skin3d.js')).wake();
    await window.__frames();
  });
  assert.deepEqual(await size(), [210, 380]);
  assert.ok(classify(await pixels(h)).red > 400);
  await h.close();
});

test('large canvases are drawn without oversampling, and so is a figure being turned', async () => {
  const h = await openPage(browser, server, { viewport: { width: 900, height: 900 } });
  const bufferWidth = () => h.page.evaluate(() => window.__viewer.buffer.width);
  await mount(h, { width: 700, height: 700, png: PURE });
  assert.equal(await bufferWidth(), 1400);
  await mount(h, { width: 800, height: 800, png: PURE });
  assert.equal(await bufferWidth(), 800);
  await mount(h, { width: 300, height: 300, png: PURE, options: { interactive: true } });
  assert.equal(await bufferWidth(), 600);
  await h.page.mouse.move(100, 100);
  await h.page.mouse.down();
  await h.page.mouse.move(110, 100);
  await h.page.evaluate(() => window.__frames());
  assert.equal(await bufferWidth(), 300);
  await h.page.mouse.up();
  await h.page.evaluate(() => window.__frames());
  assert.equal(await bufferWidth(), 600);
  await h.close();
});

test('the figure draws only when asked, once per frame however often it is asked', async () => {
  const h = await openPage(browser, server);
  await mount(h, { png: PURE });
  const draws = await h.page.evaluate(async () => {
    const viewer = window.__viewer;
    let count = 0;
    const draw = viewer.draw.bind(viewer);
    viewer.draw = () => { count++; draw(); };
    await window.__frames(4);
    const idle = count;
    viewer.invalidate();
    viewer.invalidate();
    viewer.invalidate();
    await window.__frames(4);
    return [idle, count];
  });
  assert.deepEqual(draws, [0, 1]);
  await h.close();
});

test('the placeholder takes the new theme colours on themechange, its eyes included', async () => {
  const h = await openPage(browser, server);
  await mount(h);
  const result = await h.page.evaluate(async () => {
    const { tone, setHue } = await import('./theme.js');
    const viewer = window.__viewer;
    const eye = () => { const t = viewer.texture[12 * 64 + 10]; return [t & 255, (t >>> 8) & 255, (t >>> 16) & 255]; };
    const before = eye();
    const picture = window.__pixels().join();
    setHue(200, false);
    const afterEye = eye();
    await window.__frames();
    return { before, after: afterEye, expected: tone(20, 42, 200), changed: window.__pixels().join() !== picture };
  });
  assert.deepEqual(result.before, [0x5e, 0x11, 0x33], 'on-primary of the default scheme');
  assert.deepEqual(result.after, result.expected);
  assert.equal(result.changed, true);
  await h.close();
});
