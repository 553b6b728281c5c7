// Style sheet rules the page's behaviour relies on.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withBrowser, openPage, value, ACCOUNT } from './harness.mjs';

let server;
let browser;
withBrowser((s, b) => {
  server = s;
  browser = b;
});

test('with reduced motion every animation and transition lasts 1 ms and runs once', async () => {
  const h = await openPage(browser, server, { reducedMotion: 'reduce' });
  await h.run('page.js', 'show', 'updating');
  const style = await h.page.evaluate(() => {
    const mark = getComputedStyle(document.querySelector('.update-mark .shape'));
    const wave = getComputedStyle(document.querySelector('#update-progress .wave'));
    const button = getComputedStyle(document.querySelector('.rail-item'));
    return [mark.animationDuration, mark.animationIterationCount, wave.animationDuration, wave.animationIterationCount,
      button.transitionDuration.split(', ')[0]];
  });
  assert.deepEqual(style, ['0.001s', '1', '0.001s', '1', '0.001s']);
  await h.close();
});

test('the fonts load and icons are drawn by the icon font', async () => {
  const h = await openPage(browser, server);
  const fonts = await h.page.evaluate(async () => {
    const text = await document.fonts.load('600 16px "Rubik"', 'Привет');
    const icons = await document.fonts.load('22px "Material Symbols Rounded"', String.fromCodePoint(0xe88a));
    return [text.length, icons.length];
  });
  assert.deepEqual(fonts, [1, 1]);
  await h.close();
});

test('hidden wins over component display; a list rounds its last shown tile', async () => {
  const h = await openPage(browser, server, { answers: { account: value(ACCOUNT) } });
  const result = await h.page.evaluate(() => {
    const holder = document.createElement('div');
    holder.innerHTML = `
      <div class="list" id="probe-list">
        <div class="item">a</div><div class="item" id="second">b</div><div class="item" hidden>c</div>
      </div>
      <button class="btn filled" id="hidden-btn" hidden>x</button>`;
    document.getElementById('page-play').append(holder);
    const second = getComputedStyle(document.getElementById('second'));
    const first = getComputedStyle(document.querySelector('#probe-list .item'));
    return {
      hiddenDisplay: getComputedStyle(document.getElementById('hidden-btn')).display,
      secondBottom: second.borderBottomLeftRadius,
      secondTop: second.borderTopLeftRadius,
      firstTop: first.borderTopLeftRadius,
      firstBottom: first.borderBottomLeftRadius,
    };
  });
  assert.deepEqual(result, { hiddenDisplay: 'none', secondBottom: '20px', secondTop: '6px', firstTop: '20px', firstBottom: '6px' });
  await h.close();
});

test('the launch bar shows Play, the bar or Stop by its state', async () => {
  const h = await openPage(browser, server, { answers: { account: value(ACCOUNT) } });
  await h.waitForView('main');
  const visible = async () => {
    const out = {};
    for (const id of ['play', 'stop', 'progress']) out[id] = await h.page.isVisible(`#${id}`);
    return out;
  };
  for (const [state, expected] of [
    ['working', { play: false, stop: false, progress: true }],
    ['running', { play: false, stop: true, progress: false }],
    ['idle', { play: true, stop: false, progress: false }],
  ]) {
    await h.page.evaluate((s) => { document.getElementById('launch').dataset.state = s; }, state);
    assert.deepEqual(await visible(), expected, state);
  }
  await h.close();
});
