// The arithmetic of a zoomed and panned view (web/viewport.js): what Fit
// shows, where the page lies in the world that scrolls, a zoom about a
// point that keeps that point where it was, and the buttons' ladder.
//
//   node --test tests/web/
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const viewport = require('../../web/viewport.js');

const page = { left: 0, top: 0, right: 640, bottom: 400 };

test('fitScale: the rectangle whole in the box, the margin around it, within the zoom\'s bounds', () => {
  // [box w, h, rectangle, margin, scale]
  const cases = [
    [672, 432, page, 16, 1],                 // exactly the page at 100 %
    [336, 216, page, 8, 0.5],
    [1000, 432, page, 16, 1],                // the height decides
    [390, 300, page, 16, 358 / 640],         // a phone's width decides
    [672, 432, { left: -104, top: -50, right: 705, bottom: 400 }, 16, 640 / 809],
    [100, 100, { left: 0, top: 0, right: 65536, bottom: 1 }, 0, viewport.kLeast],
    [4000, 4000, { left: 0, top: 0, right: 8, bottom: 2 }, 0, viewport.kMost],
  ];
  for (const [w, h, r, margin, want] of cases) {
    assert.ok(Math.abs(viewport.fitScale(w, h, r, margin) - want) < 1e-9, `${w} x ${h}: ${JSON.stringify(r)}`);
  }
});

test('layout: the world at least the box, a smaller one in its middle; page and content points both ways', () => {
  const extent = { left: -640, top: -400, right: 1920, bottom: 1200 };
  const at = { extent, scale: 2, layout: viewport.layout(extent, 2, 600, 400) };
  assert.deepEqual(at.layout, { width: 5120, height: 3200, offsetX: 0, offsetY: 0 });
  assert.deepEqual(viewport.toContent(at, 0, 0), [1280, 800]);
  assert.deepEqual(viewport.toPage(at, 1280, 800), [0, 0]);
  // Zoomed out below the box: the world in the middle of it.
  const small = { extent: page, scale: 0.5, layout: viewport.layout(page, 0.5, 600, 400) };
  assert.deepEqual(small.layout, { width: 600, height: 400, offsetX: 140, offsetY: 100 });
  assert.deepEqual(viewport.toContent(small, 640, 400), [460, 300]);
  for (const [x, y] of [[-100, -50], [700.25, 100], [0, 399]]) {
    for (const a of [at, small]) assert.deepEqual(viewport.toPage(a, ...viewport.toContent(a, x, y)), [x, y]);
  }
});

test('scrollFor: a zoom about a point of the box keeps the page point under it', () => {
  const extent = { left: -680, top: -440, right: 1960, bottom: 1240 };
  const before = { extent, scale: 0.9, layout: viewport.layout(extent, 0.9, 640, 400) };
  const scroll = [700, 400];
  const box = [123, 77];  // the pointer in the box
  const under = viewport.toPage(before, scroll[0] + box[0], scroll[1] + box[1]);
  for (const scale of [0.1, 1, 2.5, 16]) {
    const after = { extent, scale, layout: viewport.layout(extent, scale, 640, 400) };
    const [left, top] = viewport.scrollFor(after, under[0], under[1], ...box);
    const still = viewport.toPage(after, left + box[0], top + box[1]);
    assert.ok(Math.abs(still[0] - under[0]) < 1e-9 && Math.abs(still[1] - under[1]) < 1e-9, `at ${scale}`);
  }
});

test('step: the buttons\' ladder, from a rung or between rungs, held at its ends', () => {
  const cases = [[1, 1, 1.5], [1, -1, 0.67], [0.9, 1, 1], [0.9, -1, 0.67], [4, 1, 6], [4, -1, 3],
    [16, 1, 16], [0.1, -1, 0.1], [12.5, 1, 16], [0.11, -1, 0.1]];
  for (const [scale, direction, want] of cases) assert.equal(viewport.step(scale, direction), want, `${scale} ${direction}`);
});
