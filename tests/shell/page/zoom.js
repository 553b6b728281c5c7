// Tells the native side the page's size each time it has settled; the native side answers whether to go on.
const shell = window.hmShell;
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A resize reaches the page in steps: wait until the size has held for 300 ms (5 s at most).
async function settled() {
  let last = '';
  let still = 0;
  for (let waited = 0; waited < 5000 && still < 300; waited += 50) {
    await pause(50);
    const now = `${innerWidth}x${innerHeight}`;
    still = now === last ? still + 50 : 0;
    last = now;
  }
  return { width: innerWidth, height: innerHeight };
}

while (await shell.invoke('seen', await settled()));
