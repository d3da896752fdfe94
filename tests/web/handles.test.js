// The snapping of web/handles.js, as the dialogue's questions take places
// (X a multiple of 8 for the line and the save areas, a region's right edge
// a multiple of 8 less 1), and its folding of work that only the latest
// place matters for.
//
//   node --test tests/web/
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const handles = require('../../web/handles.js');

test('snap8: the nearest multiple of 8 inside the range', () => {
  // [value, lo, hi, expected]: ties go up, the ends hold.
  const cases = [
    [0, 0, 632, 0], [3, 0, 632, 0], [4, 0, 632, 8], [12, 0, 632, 16], [63.9, 0, 632, 64],
    [-9, 0, 632, 0], [700, 0, 632, 632], [-700, -640, 1280, -640], [-5, -640, 1280, -8],
    [1300, -640, 1280, 1280], [5, 3, 20, 8], [19.9, 3, 20, 16],
  ];
  for (const [v, lo, hi, want] of cases) {
    const got = handles.snap8(v, lo, hi);
    assert.equal(got, want, `snap8(${v}, ${lo}, ${hi})`);
    assert.equal(((got % 8) + 8) % 8, 0);
    assert.ok(got >= lo && got <= hi);
  }
});

test('snap8less1: the nearest 8k - 1 inside the range', () => {
  const cases = [
    [0, 7, 639, 7], [7, 0, 639, 7], [10, 0, 639, 7], [11, 0, 639, 15], [319, 0, 639, 319],
    [320, 0, 639, 319], [700, 0, 639, 639], [100, 200, 639, 207],
  ];
  for (const [v, lo, hi, want] of cases) {
    const got = handles.snap8less1(v, lo, hi);
    assert.equal(got, want, `snap8less1(${v}, ${lo}, ${hi})`);
    assert.equal((got + 1) % 8, 0);
  }
});

test('clamp', () => {
  assert.equal(handles.clamp(-1, 0, 399), 0);
  assert.equal(handles.clamp(400, 0, 399), 399);
  assert.equal(handles.clamp(17, 0, 399), 17);
});

test('pagePoint: a canvas shown at any size maps to its page pixels', () => {
  const shownAt = (left, top, width, height) => ({ getBoundingClientRect: () => ({ left, top, width, height }) });
  // Shown at half size from (10, 20): client (10 + 160, 20 + 100) is page (320, 200).
  assert.deepEqual(handles.pagePoint(shownAt(10, 20, 320, 200), 170, 120), { x: 320, y: 200 });
  // A phone's 358 px: its last column is page column 639.
  assert.deepEqual(handles.pagePoint(shownAt(0, 0, 358, 223.75), 357.9, 223.7), { x: 639, y: 399 });
  // Outside the box, outside the page.
  assert.deepEqual(handles.pagePoint(shownAt(0, 0, 640, 400), -3, 401), { x: -3, y: 401 });
});

test('latest: one run in flight, the latest arguments win, every caller is answered', async () => {
  const ran = [];
  let inFlight = 0;
  let most = 0;
  const work = handles.latest(async (n) => {
    inFlight += 1;
    most = Math.max(most, inFlight);
    await new Promise((r) => setTimeout(r, 5));
    ran.push(n);
    inFlight -= 1;
  });
  const calls = [];
  for (let n = 1; n <= 6; ++n) calls.push(work(n));
  await Promise.all(calls);
  assert.deepEqual(ran, [1, 6]);  // the first starts at once; 2..5 are folded into 6
  assert.equal(most, 1);
  await work(7);
  assert.deepEqual(ran, [1, 6, 7]);
});

test('latest: a failure reaches the callers of that run only', async () => {
  const work = handles.latest(async (n) => {
    await null;
    if (n === 2) throw new Error('two');
  });
  const first = work(1);
  const second = work(2);
  await first;
  await assert.rejects(second, /two/);
  await work(3);
});
