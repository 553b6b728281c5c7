// The theme engine: colour algorithm against known values, the scheme, painting, fading and picture hues.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { tone, scheme, DEFAULT, hueGradient, toLch } from '../../web/theme.js';
import { withBrowser, openPage, value, STARTUP, SETTINGS } from './harness.mjs';

test('tone gives the known sample colours', () => {
  assert.deepEqual(tone(72, 46, 0), [254, 142, 178]);
  assert.deepEqual(tone(6, 5, 200), [8, 22, 22]);
});

test('an out-of-gamut tone keeps lightness and hue and gives way in chroma only', () => {
  const [r, g, b] = tone(90, 120, 140);
  const lch = toLch(r, g, b);
  assert.ok(Math.abs(lch.l - 90) < 1, `lightness ${lch.l}`);
  assert.ok(Math.abs(lch.h - 140) < 3, `hue ${lch.h}`);
  assert.ok(lch.c < 120);
});

test('the scheme of no hue is exactly the default; a hue recolours every token', () => {
  const hex = (c) => [1, 3, 5].map((i) => parseInt(c.slice(i, i + 2), 16));
  const none = scheme(null);
  assert.deepEqual(Object.keys(none), Object.keys(DEFAULT));
  for (const [token, colour] of Object.entries(DEFAULT)) assert.deepEqual(none[token], hex(colour), token);
  const pink = scheme(340);
  assert.equal(Object.keys(pink).length, 25);
  assert.deepEqual(pink.primary, tone(80, 42, 340));
  assert.deepEqual(pink.surface, tone(6, 5, 340));
  // the tertiary offset is not reduced: 340 + 60 = 400, which reads as 40 degrees
  assert.deepEqual(pink.tertiary, tone(80, 30, 400));
  assert.deepEqual(pink.tertiary, tone(80, 30, 40));
});

test('the hue gradient has 19 stops from 0 to 100 percent', () => {
  const gradient = hueGradient();
  assert.ok(gradient.startsWith('linear-gradient(to right, rgb(254 142 178) 0.0%, '));
  assert.ok(gradient.endsWith(' 100.0%)'));
  const stops = gradient.slice('linear-gradient(to right, '.length, -1).split(', ');
  assert.equal(stops.length, 19);
  assert.match(stops[1], /^rgb\(\d+ \d+ \d+\) 5\.6%$/);
});

let server;
let browser;
withBrowser((s, b) => {
  server = s;
  browser = b;
});

test('setHue paints all 25 tokens and fires themechange; without animation before it returns', async () => {
  const h = await openPage(browser, server);
  const result = await h.page.evaluate(async () => {
    const { setHue } = await import('./theme.js');
    let fired = 0;
    document.addEventListener('themechange', () => fired++);
    setHue(200, false);
    const style = document.documentElement.style;
    const painted = [...style].filter((p) => p.startsWith('--')).length;
    const primary = style.getPropertyValue('--primary');
    setHue(null, false);
    return { fired, painted, primary, back: style.getPropertyValue('--primary'), surface: style.getPropertyValue('--surface') };
  });
  assert.equal(result.painted, 25);
  assert.match(result.primary, /^rgb\(\d+ \d+ \d+\)$/);
  assert.notEqual(result.primary, 'rgb(255 176 203)');
  assert.equal(result.fired, 2);
  assert.equal(result.back, 'rgb(255 176 203)');
  assert.equal(result.surface, 'rgb(25 17 19)');
  await h.close();
});

test('a second setHue within 350 ms fades on from where the first stopped and fires once', async () => {
  const h = await openPage(browser, server, { clock: true });
  const page = h.page;
  await page.evaluate(async () => {
    const { setHue } = await import('./theme.js');
    setHue(null, false);
    window.fired = 0;
    document.addEventListener('themechange', () => window.fired++);
    setHue(200);
  });
  await page.clock.runFor(175);
  const mid = await page.evaluate(() => document.documentElement.style.getPropertyValue('--primary'));
  await page.evaluate(async () => (await import('./theme.js')).setHue(100));
  await page.clock.runFor(200);
  assert.equal(await page.evaluate(() => window.fired), 0);
  await page.clock.runFor(400);
  const end = await page.evaluate(async () => {
    const { scheme } = await import('./theme.js');
    return [document.documentElement.style.getPropertyValue('--primary'), `rgb(${scheme(100).primary.join(' ')})`];
  });
  assert.notEqual(mid, 'rgb(255 176 203)');
  assert.equal(end[0], end[1]);
  assert.equal(await page.evaluate(() => window.fired), 1);
  await h.close();
});

test('hueOf: a flat pink gives 355; grey, near-black, near-white and see-through pictures give none', async () => {
  const h = await openPage(browser, server);
  const hues = await h.page.evaluate(async () => {
    const { hueOf } = await import('./theme.js');
    const picture = (fill) => {
      const canvas = document.createElement('canvas');
      canvas.width = 160;
      canvas.height = 90;
      const context = canvas.getContext('2d');
      fill(context);
      return canvas;
    };
    const flat = (colour) => picture((c) => { c.fillStyle = colour; c.fillRect(0, 0, 160, 90); });
    return {
      pink: hueOf(flat('#ffb0cb')),
      grey: hueOf(flat('#808080')),
      black: hueOf(flat('#101010')),
      white: hueOf(flat('#fafafa')),
      clear: hueOf(flat('rgba(255, 0, 0, 0.4)')),
    };
  });
  assert.deepEqual(hues, { pink: 355, grey: null, black: null, white: null, clear: null });
  await h.close();
});

test('the start paints the colour mode at once: manual uses the hue, dynamic without a picture the default', async (t) => {
  for (const [mode, hue, expected] of [['manual', 140, tone(80, 42, 140)], ['dynamic', 140, [255, 176, 203]],
    ['off', 140, [255, 176, 203]]]) {
    await t.test(mode, async () => {
      const settings = { ...SETTINGS, colorMode: mode, hue };
      const h = await openPage(browser, server, { answers: { startup: value({ ...STARTUP, settings }) } });
      const primary = await h.page.evaluate(() => document.documentElement.style.getPropertyValue('--primary'));
      assert.equal(primary, `rgb(${expected.join(' ')})`);
      await h.close();
    });
  }
});
