// Loads pictures through the hml scheme the way the launcher's page does (anonymous cross-origin images drawn
// on a canvas), reads the pixels back and reports each outcome through the `report` command.
const shell = window.hmShell;

function readPicture(src) {
  return new Promise((resolve) => {
    const img = new Image();
    img.crossOrigin = 'anonymous';
    img.onload = () => {
      const canvas = document.createElement('canvas');
      canvas.width = img.naturalWidth;
      canvas.height = img.naturalHeight;
      const ctx = canvas.getContext('2d');
      ctx.drawImage(img, 0, 0);
      try {
        const data = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
        resolve({ loaded: true, width: canvas.width, height: canvas.height, pixels: Array.from(data) });
      } catch (e) {
        resolve({ loaded: true, tainted: true, error: String(e) });
      }
    };
    img.onerror = () => resolve({ loaded: false });
    img.src = src;
  });
}

async function main() {
  const { ids, raw } = await shell.invoke('hml_cases', {});
  const results = {};
  for (const id of ids) results[id] = await readPicture(shell.schemeUrl(id, 'hml'));
  for (const url of raw) results[url] = await readPicture(url);
  await shell.invoke('report', { results });
}

main().catch((e) => shell.invoke('report', { crashed: String(e) }));
