// Exercises the bridge and reports what it saw through the `report` command; the test asserts in C++.
const shell = window.hmShell;
const results = { violations: [] };
document.addEventListener('securitypolicyviolation', (e) => results.violations.push(e.violatedDirective));

async function settle(promise) {
  try {
    return { ok: true, value: await promise };
  } catch (e) {
    return { ok: false, value: e instanceof Error ? e.name : e };
  }
}

function loadImage(src) {
  return new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve({ loaded: true, width: img.naturalWidth });
    img.onerror = () => resolve({ loaded: false });
    img.src = src;
  });
}

async function main() {
  results.frozen = Object.isFrozen(shell);
  results.keys = Object.keys(shell).sort();
  results.secretOnWindow = Object.getOwnPropertyNames(window).filter((k) => /secret/i.test(k));
  results.inlineWithHash = window.inlineWithHash === true;
  results.schemeUrl = shell.schemeUrl('screenshots/a b#1.png', 'hml');
  const { port } = await shell.invoke('config');

  results.echo = await settle(shell.invoke('echo', { x: 1, text: 'é\u2028"' }));
  results.fail = await settle(shell.invoke('fail', {}));
  results.unknown = await settle(shell.invoke('no_such_command', {}));
  results.dropped = await settle(shell.invoke('drop'));
  results.notAnObject = await settle(shell.invoke('echo', [1, 2]));

  // Events from a worker thread, before and after that worker answers the call that started it.
  const log = [];
  const done = new Promise((resolve) => shell.listen('burst_done', resolve));
  const unlisten = await shell.listen('tick', (e) => log.push(e.event + ':' + e.payload.n));
  const answered = shell.invoke('burst', {}).then((v) => log.push('answer:' + v));
  await Promise.all([answered, done]);
  unlisten();
  await shell.invoke('tick_once', {});
  results.log = log;

  // The launcher's two events, written back as text: the keys keep the order in which they arrived.
  const launchEvents = [];
  const record = (e) => launchEvents.push(e.event + ' ' + JSON.stringify(e.payload));
  const stopProgress = await shell.listen('progress', record);
  const stopGame = await shell.listen('game', record);
  await shell.invoke('launch_events', {});
  stopProgress();
  stopGame();
  results.launchEvents = launchEvents;

  // A call that did not come through the bridge is not accepted.
  window.webkit.messageHandlers.hmShell.postMessage(JSON.stringify({ s: 'guess', id: 424242, cmd: 'forged', args: {} }));
  window.webkit.messageHandlers.hmShell.postMessage({ cmd: 'forged' });

  // The policy: no network, no script without a hash, pictures from the custom scheme.
  results.fetch = await settle(fetch('http://127.0.0.1:' + port + '/fetch').then((r) => r.status));
  const dynamic = document.createElement('script');
  dynamic.textContent = 'window.dynamicRan = true;';
  document.head.appendChild(dynamic);
  results.dynamicRan = window.dynamicRan === true;
  results.picture = await loadImage(shell.schemeUrl('pixel', 'hml'));
  results.missingPicture = await loadImage(shell.schemeUrl('missing', 'hml'));
  results.outsidePicture = await loadImage('http://127.0.0.1:' + port + '/picture.png');

  await shell.invoke('report', results);

  // Leaving the app origin is refused: the page is still here to say so afterwards.
  window.open('http://127.0.0.1:' + port + '/popup');
  location.href = 'http://127.0.0.1:' + port + '/navigate';
  setTimeout(() => shell.invoke('finish', { href: location.href }), 500);
}

main().catch((e) => shell.invoke('report', { crashed: String(e && e.stack || e) }));
