// Runs on every load of the page, each time with the same calls, so a new load's call ids repeat the last one's:
// the first load leaves its last call open while its web process is ended, the next load reports what reached it.
const shell = window.hmShell;

async function main() {
  const ticks = [];
  await shell.listen('tick', (e) => ticks.push(e.payload));
  const load = await shell.invoke('hello');
  if (load === 1) {
    await shell.invoke('hold');
    return;
  }
  const got = await shell.invoke('after');
  await shell.invoke('report', { load, got, ticks });
}

main().catch((e) => shell.invoke('report', { crashed: String((e && e.stack) || e) }));
