// The page's module graph: app.js on top, the views under it, what they share under them; no circle.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { WEB_DIR } from './harness.mjs';

const VIEWS = ['account.js', 'launch.js', 'pictures.js', 'servers.js', 'settings.js', 'signin.js'];

// module -> the page modules it imports, read from its `import ... from './x.js'` lines.
function graph() {
  const edges = {};
  for (const name of fs.readdirSync(WEB_DIR).filter((f) => f.endsWith('.js')).sort()) {
    const source = fs.readFileSync(path.join(WEB_DIR, name), 'utf8');
    const found = [...source.matchAll(/^import\s(?:[^;'"]*?\sfrom\s)?\s*'\.\/([\w.-]+\.js)'/gm)].map((m) => m[1]);
    // Every import of the file must have been read, or a missed one could hide a circle.
    assert.equal(found.length, (source.match(/^import\b/gm) ?? []).length, `${name}: an import not read`);
    assert.doesNotMatch(source, /\bimport\(/, `${name}: a dynamic import`);
    edges[name] = [...new Set(found)];
  }
  return edges;
}

// Each module's layer: 0 for one that imports nothing, else one above the highest it imports; throws on a circle.
function layers(edges) {
  const layer = {};
  const visiting = new Set();
  const visit = (name, trail) => {
    if (name in layer) return layer[name];
    if (visiting.has(name)) throw new Error(`circle: ${[...trail, name].join(' -> ')}`);
    visiting.add(name);
    const below = (edges[name] ?? []).map((dep) => visit(dep, [...trail, name]));
    visiting.delete(name);
    layer[name] = below.length === 0 ? 0 : Math.max(...below) + 1;
    return layer[name];
  };
  for (const name of Object.keys(edges)) visit(name, []);
  return layer;
}

test('the page modules form no circle, with app.js alone on top', () => {
  const edges = graph();
  for (const [name, deps] of Object.entries(edges)) {
    for (const dep of deps) assert.ok(dep in edges, `${name} imports ${dep}, which web/ lacks`);
  }
  const layer = layers(edges);
  const top = Math.max(...Object.values(layer));
  assert.deepEqual(Object.keys(layer).filter((name) => layer[name] === top), ['app.js']);
  for (const [name, deps] of Object.entries(edges)) assert.ok(!deps.includes('app.js'), `${name} imports app.js`);
});

test('no view imports another view', () => {
  const edges = graph();
  for (const view of VIEWS) {
    assert.ok(view in edges, view);
    assert.deepEqual(edges[view].filter((dep) => VIEWS.includes(dep)), [], `${view} imports a view`);
  }
});

test('index.html loads app.js as its one script, a module', () => {
  const html = fs.readFileSync(path.join(WEB_DIR, 'index.html'), 'utf8');
  assert.deepEqual([...html.matchAll(/<script\b[^>]*>/g)].map((m) => m[0]), ['<script type="module" src="app.js">']);
});
