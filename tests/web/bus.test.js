// How the page's modules tell each other of a change (web/bus.js): every
// listener hears, in the order hooked, even after one of them failed, and
// an event the page does not have is refused.
//
//   node --test tests/web/
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const bus = require('../../web/bus.js');

test('listeners hear an event in the order hooked, with its detail', () => {
  const heard = [];
  bus.on('frame-shown', ({ frame }) => heard.push(['a', frame]), ({ frame }) => heard.push(['b', frame]));
  bus.on('frame-shown', ({ frame }) => heard.push(['c', frame]));
  bus.tell('frame-shown', { frame: 3 });
  bus.tell('history-changed');  // heard by none of them
  assert.deepEqual(heard, [['a', 3], ['b', 3], ['c', 3]]);
});

test('a failing listener keeps no other from hearing, and its failure reaches the teller', () => {
  const heard = [];
  const first = new Error('first');
  bus.on('emptied', () => heard.push(1), () => { throw first; }, () => heard.push(3),
    () => { throw new Error('second'); }, () => heard.push(5));
  assert.throws(() => bus.tell('emptied'), (error) => error === first);
  assert.deepEqual(heard, [1, 3, 5]);
});

test('an event the page does not have is refused at once', () => {
  assert.throws(() => bus.on('replay-done', () => {}), /no event "replay-done"/);
  assert.throws(() => bus.tell('Replayed'), /no event "Replayed"/);
  assert.ok(bus.events.includes('replayed'));
});
