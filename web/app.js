const status = document.getElementById('status');
window.hmShell.invoke('startup', {}).then(
  (info) => { status.textContent = 'Hollowmere ' + (info && info.version ? info.version : ''); },
  () => { status.textContent = 'Hollowmere'; });
