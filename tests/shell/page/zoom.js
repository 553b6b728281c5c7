// Tells the native side the page's size until it says to stop. The native side sees the window and the page
// alike, so it decides when a change has reached both.
const shell = window.hmShell;
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

while (await shell.invoke('seen', { width: innerWidth, height: innerHeight })) await pause(50);
