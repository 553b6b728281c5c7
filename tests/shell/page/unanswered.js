// Starts two picture loads through the hml scheme and waits: the native side decides when, and whether, they are
// answered before the window goes.
const shell = window.hmShell;

window.pictures = ['queued', 'held'].map((id) => {
  const img = new Image();
  img.src = shell.schemeUrl(id, 'hml');
  return img;
});
