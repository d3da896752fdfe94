// Where the marks over a zoomed page go (web/marks.js): names kept from
// sitting on each other, the first wanted first; a region's three handles
// apart at every size, and further handles placed clear of them.
//
//   node --test tests/web/
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const marks = require('../../web/marks.js');

const box = (left, top, w, h) => ({ left, top, right: left + w, bottom: top + h });
const apart = (a, b, size) => Math.hypot(a[0] - b[0], a[1] - b[1]) >= size;

test('names: each shown unless it meets one shown before it', () => {
  const boxes = [box(0, 0, 20, 18), box(10, 5, 20, 18), box(40, 0, 20, 18), box(21, 30, 20, 18), box(61, 0, 5, 5)];
  // The second meets the first; the fifth is 1 pixel from the third (the
  // gap is 2); the fourth is below the first, clear.
  assert.deepEqual(marks.names(boxes), [true, false, true, true, false]);
  // 255 names of pieces 2 pixels tall in a column, zoomed to 1: every
  // tenth or so fits; at 16 each piece is 32 pixels tall and all do.
  const column = (scale) => Array.from({ length: 255 }, (_, n) => box(0, 2 * n * scale, 26, 18));
  const shown = marks.names(column(1));
  assert.equal(shown.filter(Boolean).length, 26);
  assert.ok(marks.names(column(16)).every(Boolean));
});

test('regionHandles: the three handles never meet, on a region of any size', () => {
  for (const size of [24, 44]) {
    for (const [w, h] of [[0, 0], [7, 1], [30, 30], [60, 10], [200, 4], [120, 90], [400, 300]]) {
      const r = box(100, 100, w, h);
      const offsets = marks.regionHandles(r, size);
      const places = [[r.left, r.top], [r.right, r.bottom], [(r.left + r.right) / 2, (r.top + r.bottom) / 2]];
      const centres = places.map(([x, y], n) => [x + offsets[n][0], y + offsets[n][1]]);
      for (const [a, b] of [[0, 1], [0, 2], [1, 2]]) {
        assert.ok(apart(centres[a], centres[b], size), `${w} x ${h}, size ${size}: ${JSON.stringify(centres)}`);
      }
      // A large region keeps them on it.
      if (w >= 400) assert.deepEqual(offsets, [[0, 0], [0, 0], [0, 0]]);
    }
  }
});

test('besideHandle: in the middle when it meets no other, else the first place around clear of them', () => {
  assert.deepEqual(marks.besideHandle(box(0, 0, 200, 200), 44, [[0, 0]]), [0, 0]);
  // korvex's save areas of the default scene on a phone: 141 x 88 pixels,
  // the region's handles beside them; each stays in its middle.
  assert.deepEqual(marks.besideHandle(box(141, 88, 141, 88), 44, [[0, 0], [141, 88], [70, 44]]), [0, 0]);
  assert.deepEqual(marks.besideHandle(box(141, 0, 141, 88), 44, [[0, 0], [141, 88], [70, 44], [211, 132]]), [0, 0]);
  // Two small areas side by side, the region's handles near them.
  for (const size of [24, 44]) {
    const taken = [[-14, -14], [22, 16], [22, -14]];
    for (const r of [box(0, 0, 8, 2), box(8, 0, 8, 2), box(600, 390, 30, 10)]) {
      const [dx, dy] = marks.besideHandle(r, size, taken);
      const centre = [(r.left + r.right) / 2 + dx, (r.top + r.bottom) / 2 + dy];
      for (const other of taken) assert.ok(apart(centre, other, size), JSON.stringify([r, centre, other]));
      taken.push(centre);
    }
  }
});
