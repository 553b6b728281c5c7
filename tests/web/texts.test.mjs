// The text table, the version history and what the page's sources may contain.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { ru, S, format } from '../../web/strings.js';
import { changelog } from '../../web/changelog.js';
import { ROOT, WEB_DIR } from './harness.mjs';

const read = (file) => fs.readFileSync(file, 'utf8');
const html = read(path.join(WEB_DIR, 'index.html'));
const modules = fs.readdirSync(WEB_DIR).filter((f) => f.endsWith('.js')).map((f) => [f, read(path.join(WEB_DIR, f))]);

function lookup(key) {
  let node = S;
  for (const part of key.split('.')) {
    if (node === null || typeof node !== 'object' || !Object.hasOwn(node, part)) return undefined;
    node = node[part];
  }
  return node;
}

function leaves(node, prefix = '') {
  return Object.entries(node).flatMap(([k, v]) => (typeof v === 'string' ? [prefix + k] : leaves(v, `${prefix}${k}.`)));
}

test('the table holds 173 texts in its groups', () => {
  const counts = Object.fromEntries(Object.entries(ru).map(([k, v]) => [k, typeof v === 'string' ? 1 : leaves(v).length]));
  assert.deepEqual(counts, {
    brand: 1, tagline: 1, auth: 45, nav: 3, play: 22, stages: 9, account: 24, settings: 45, changelog: 3, update: 4,
    errors: 16,
  });
  assert.equal(leaves(ru).length, 173);
  assert.equal(S, ru);
});

test('typographic characters survive', () => {
  assert.equal(ru.auth.googleWaiting.endsWith('…'), true);
  assert.match(ru.play.firstRun, / — /);
  assert.match(ru.auth.nameSupport, /^1–16/);
  assert.match(ru.account.skinHint, /64×64/);
  assert.match(ru.play.packInfo, / · /);
  assert.match(ru.changelog.close, /^Понятно$/);
  assert.match(changelog.ru[0].items[2], /«Hollowmere»/);
  assert.equal(ru.auth.resent, 'Код отправлен ещё раз');
});

test('every text key used by the document and the page modules exists', () => {
  const used = new Set();
  for (const [, attr, key] of html.matchAll(/\sdata-t(|-title|-placeholder|-tip|-label)="([^"]+)"/g)) used.add(key);
  for (const [file, source] of modules) {
    for (const [, key] of source.matchAll(/\btext\(\s*'([A-Za-z0-9_.]+)'\s*\)/g)) used.add(`${key}\t${file}`);
    for (const [, key] of source.matchAll(/data-t(?:-title|-placeholder|-tip|-label)?="([A-Za-z0-9_.]+)"/g)) used.add(`${key}\t${file}`);
  }
  assert.ok(used.size > 100, `only ${used.size} keys found`);
  const missing = [...used].filter((entry) => typeof lookup(entry.split('\t')[0]) !== 'string');
  assert.deepEqual(missing, []);
});

test('format fills placeholders and leaves everything else', () => {
  assert.equal(format(ru.auth.resendIn, { seconds: 7 }), 'Отправить снова через 7 с');
  assert.equal(format(ru.play.crashed, { code: 0 }), 'Игра завершилась с ошибкой (код 0)');
  assert.equal(format(ru.play.crashed, {}), 'Игра завершилась с ошибкой (код )');
  assert.equal(format(ru.play.crashed, { code: null }), 'Игра завершилась с ошибкой (код )');
  assert.equal(format(ru.play.ready, { x: 1 }), ru.play.ready);
  assert.equal(format('{ a } {} {a-b} {toString}', { a: 1 }), '{ a } {} {a-b} ');
  assert.equal(format('{name}', { name: '<b>x</b>' }), '<b>x</b>');
  assert.equal(format(ru.play.serverOnline, { id: 's', count: 3, max: 20 }), 'В сети: 3 из 20');
});

test("the changelog's newest entry is the program's version", () => {
  const version = read(path.join(ROOT, 'CMakeLists.txt')).match(/^project\(hm_launcher VERSION ([0-9.]+) /m)[1];
  assert.equal(changelog.ru[0].version, version);
  assert.equal(changelog.ru[0].version, '0.2.3');
  assert.deepEqual(changelog.en.map((e) => e.version), changelog.ru.map((e) => e.version));
  assert.deepEqual(changelog.en.map((e) => e.date), changelog.ru.map((e) => e.date));
  for (const entry of changelog.ru) {
    assert.match(entry.date, /^\d{4}-\d{2}-\d{2}$/);
    assert.ok(entry.items.length > 0);
  }
});

test('the page has no inline script, parses no markup at run time and makes no request of its own', () => {
  for (const [, attrs] of html.matchAll(/<script\b([^>]*)>/g)) assert.match(attrs, /\ssrc="[^"]+"/);
  assert.doesNotMatch(html, /\son[a-z]+\s*=/i);
  assert.doesNotMatch(html, /\b(?:https?:)?\/\/(?!www\.w3\.org\/2000\/svg)[a-z]/i);
  for (const [file, source] of modules) {
    assert.doesNotMatch(source, /\.(innerHTML|outerHTML)\s*=|insertAdjacentHTML|document\.write|DOMParser|createContextualFragment/, file);
    assert.doesNotMatch(source, /\bfetch\(|XMLHttpRequest|WebSocket|EventSource|sendBeacon|\beval\(|new Function\(/, file);
  }
});
