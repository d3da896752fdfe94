// marks.js -- where the marks over a zoomed page go, in CSS pixels at the
// zoom shown: names that do not sit on each other (a page of 255 pieces
// shows those that have room, and more as it is zoomed in), and handles
// that keep out of each other's way (a small rectangle's handles go
// outside it). No DOM here: tests/web/marks.test.js runs it under
// `node --test`.
'use strict';

const marks = (() => {
  const kGap = 2;  // CSS pixels kept between two names

  const overlaps = (a, b, gap = 0) =>
    a.left < b.right + gap && b.left < a.right + gap && a.top < b.bottom + gap && b.top < a.bottom + gap;

  // Which of the names (boxes {left, top, right, bottom}, the most wanted
  // first) are shown: each that does not overlap one shown before it.
  function names(boxes) {
    const shown = [];
    return boxes.map((box) => {
      if (shown.some((other) => overlaps(box, other, kGap))) return false;
      shown.push(box);
      return true;
    });
  }

  // The region's three handles, each a circle `size` across, as offsets
  // from their places: the top-left corner, the bottom-right corner and
  // the middle of `r` ({left, top, right, bottom}, the corners' pixels'
  // middles). A region where the three do not meet keeps them on it; on a
  // smaller one the corners' handles go outside its corners and the
  // middle's above its top-right corner, clear of each other.
  function regionHandles(r, size) {
    const w = r.right - r.left;
    const h = r.bottom - r.top;
    if (Math.hypot(w, h) / 2 >= size + kGap) return [[0, 0], [0, 0], [0, 0]];
    const out = size / 2 + kGap;
    const middle = [(r.left + r.right) / 2, (r.top + r.bottom) / 2];
    return [
      [-out, -out],
      [out, out],
      [r.right + out - middle[0], r.top - out - middle[1]],
    ];
  }

  // A further handle at the middle of rectangle `r`, or, where it would
  // meet one of the handles placed (`taken`: centres, each a circle `size`
  // across), at the first place around the rectangle where it meets none:
  // its offset from the middle.
  function besideHandle(r, size, taken) {
    const middle = [(r.left + r.right) / 2, (r.top + r.bottom) / 2];
    const clear = ([x, y]) => taken.every(([tx, ty]) => Math.hypot(tx - x, ty - y) >= size);
    const h = r.bottom - r.top;
    if (clear(middle)) return [0, 0];
    const out = size / 2 + kGap;
    const around = [
      [middle[0], r.bottom + out], [middle[0], r.top - out], [r.left - out, middle[1]], [r.right + out, middle[1]],
      [r.left - out, r.bottom + out], [r.right + out, r.bottom + out], [r.left - out, r.top - out], [r.right + out, r.top - out],
    ];
    // Further out, ring by ring, until one is clear.
    for (let ring = 0; ring < 8; ++ring) {
      for (const [x, y] of around) {
        const place = [middle[0] + (x - middle[0]) + Math.sign(x - middle[0]) * ring * size,
          middle[1] + (y - middle[1]) + Math.sign(y - middle[1]) * ring * size];
        if (clear(place)) return [place[0] - middle[0], place[1] - middle[1]];
      }
    }
    return [0, h / 2 + out];
  }

  return { names, regionHandles, besideHandle, overlaps };
})();

if (typeof module === 'object') module.exports = marks;
