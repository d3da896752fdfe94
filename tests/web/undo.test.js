// Undo and redo over snapshots of the page's things (web/undo.js): going
// back and forth gives each earlier state again, groups make one step, the
// history stays bounded, and snapshots share the answers' bytes.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const undo = require('../../web/undo.js');
const dialogue = require('../../web/dialogue.js');

const bytes = (text) => new Uint8Array(Buffer.from(text, 'latin1'));
const textOf = (snap) => snap.answers.map((b) => Buffer.from(b).toString('latin1')).join('|');

// A page of its own: its state and folder, changed as changes.js changes them
// (a step recorded before each change).
function page(most) {
  const state = dialogue.create();
  const folder = new Map();
  const h = undo.create(most);
  const now = () => undo.snapshot(state, folder);
  const change = (fn, group = null) => { undo.record(h, now(), group); fn(); };
  const go = (snap) => {
    if (snap === null) return false;
    Object.assign(state, { answers: snap.answers.slice(), pending: snap.pending.slice(),
      name: snap.name, inputEnded: snap.inputEnded });
    folder.clear();
    for (const [name, b] of snap.folder) folder.set(name, b);
    return true;
  };
  return { state, folder, h, now, change, back: () => go(undo.back(h, now())), forward: () => go(undo.forward(h, now())) };
}

test('undo walks back through every change and redo walks forward again', () => {
  const p = page();
  const changes = [
    () => p.state.answers.push(bytes('BACK.MU')),
    () => p.state.answers.push(bytes('PARTS.MU')),
    () => { p.state.answers[0] = bytes('OTHER.MU'); },
    () => p.folder.set('ROUTE.zh', bytes('8 16\r\n')),
    () => { p.state.name = 'SCENE2'; },
    () => { p.state.inputEnded = true; },
    () => p.state.answers.splice(1, 1),
  ];
  const snaps = [p.now()];
  for (const fn of changes) { p.change(fn); snaps.push(p.now()); }
  for (let n = snaps.length - 2; n >= 0; --n) {
    assert.ok(p.back());
    assert.ok(undo.equal(p.now(), snaps[n]), `back to ${n}`);
  }
  assert.equal(p.back(), false, 'nothing before the first change');
  for (let n = 1; n < snaps.length; ++n) {
    assert.ok(p.forward());
    assert.ok(undo.equal(p.now(), snaps[n]), `forward to ${n}`);
  }
  assert.equal(p.forward(), false);
});

test('a change after an undo forgets what could be redone', () => {
  const p = page();
  p.change(() => p.state.answers.push(bytes('A')));
  p.change(() => p.state.answers.push(bytes('B')));
  p.back();
  p.change(() => p.state.answers.push(bytes('C')));
  assert.equal(undo.canRedo(p.h), false);
  assert.equal(textOf(p.now()), 'A|C');
  p.back();
  assert.equal(textOf(p.now()), 'A');
});

test('the changes of one group are one step; another group or change starts a new one', () => {
  const p = page();
  p.change(() => p.state.answers.push(bytes('0')));
  for (let x = 8; x <= 80; x += 8) p.change(() => { p.state.answers[0] = bytes(String(x)); }, 'drag-1');
  for (let x = 88; x <= 96; x += 8) p.change(() => { p.state.answers[0] = bytes(String(x)); }, 'drag-2');
  assert.equal(textOf(p.now()), '96');
  p.back();
  assert.equal(textOf(p.now()), '80');
  p.back();
  assert.equal(textOf(p.now()), '0');
  // The same group again after an undo is a step of its own.
  p.change(() => { p.state.answers[0] = bytes('1'); }, 'drag-1');
  p.change(() => { p.state.answers[0] = bytes('2'); }, 'drag-1');
  p.back();
  assert.equal(textOf(p.now()), '0');
});

test('steps that changed nothing are passed over', () => {
  const p = page();
  p.change(() => p.state.answers.push(bytes('A')));
  p.change(() => {});  // a change refused after its step was taken
  p.change(() => {});
  assert.ok(p.back());
  assert.equal(textOf(p.now()), '');
});

test('the history is bounded and keeps the latest steps', () => {
  const most = 5;
  const p = page(most);
  for (let n = 1; n <= 3 * most; ++n) p.change(() => p.state.answers.push(bytes(String(n))));
  let back = 0;
  while (p.back()) ++back;
  assert.equal(back, most);
  assert.equal(p.state.answers.length, 2 * most, 'the oldest steps went first');
});

test('a snapshot shares the bytes and is not changed by later changes', () => {
  const p = page();
  const answer = bytes('BACK.MU');
  const file = bytes('8 16\r\n');
  p.state.answers.push(answer);
  p.folder.set('ROUTE.zh', file);
  const snap = p.now();
  assert.equal(snap.answers[0], answer);
  assert.equal(snap.folder[0][1], file);
  p.state.answers.push(bytes('X'));
  p.folder.delete('ROUTE.zh');
  assert.equal(snap.answers.length, 1);
  assert.equal(snap.folder.length, 1);
});
