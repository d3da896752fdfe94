// path.js -- what the page needs to point at the way a piece goes: where
// each step's piece lands in the script (from the player's transfers, read
// by the names the player gives their numbers), and the nearest point or
// segment of a path. The way itself (a line's points, a coordinate file
// read and written) is korvex's (rules.js). No DOM here:
// tests/web/path.test.js runs it under `node --test`.
'use strict';

const path = (() => {
  // The numbers of a transfer in the player's list of them, by name, from
  // the player's own names of them in order (korvex-pages.js:
  // player_transfer_fields): {count, frame, line, from, x1, ...}, each
  // name's place among the count.
  function transferFields(names) {
    const fields = { count: names.length };
    names.forEach((name, at) => { fields[name] = at; });
    return fields;
  }

  // Where each step's piece lands: the see-through transfers from page 2
  // onto a drawing page (0 or 1), from the player's list of transfers
  // (`fields` numbers each, as transferFields names them). Each is
  // {frame, x, y, w, h}.
  function landings(transfers, fields) {
    const out = [];
    const f = fields;
    if (!f) return out;
    for (let at = 0; at + f.count <= transfers.length; at += f.count) {
      const from = transfers[at + f.from];
      const to = transfers[at + f.to];
      if (from === 2 && (to === 0 || to === 1) && transfers[at + f['see-through']] === 1) {
        out.push({
          frame: transfers[at + f.frame], x: transfers[at + f.x], y: transfers[at + f.y],
          w: transfers[at + f.x2] - transfers[at + f.x1] + 1, h: transfers[at + f.y2] - transfers[at + f.y1] + 1,
        });
      }
    }
    return out;
  }

  // The number of landings shown by `frame` (landings in frame order).
  function landedBy(list, frame) {
    let lo = 0;
    let hi = list.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (list[mid].frame <= frame) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  // The point nearest (x, y) within `within`, or -1; the later of two as
  // near, as the one drawn on top.
  function nearestPoint(points, x, y, within) {
    let best = -1;
    let bestD = within * within;
    points.forEach(([px, py], i) => {
      const d = (px - x) ** 2 + (py - y) ** 2;
      if (d <= bestD) { best = i; bestD = d; }
    });
    return best;
  }

  // The segment from point i to point i + 1 nearest (x, y) within
  // `within`: i, or -1.
  function nearestSegment(points, x, y, within) {
    let best = -1;
    let bestD = within * within;
    for (let i = 0; i + 1 < points.length; ++i) {
      const [ax, ay] = points[i];
      const [bx, by] = points[i + 1];
      const lx = bx - ax;
      const ly = by - ay;
      const length = lx * lx + ly * ly;
      const share = length === 0 ? 0 : Math.max(0, Math.min(1, ((x - ax) * lx + (y - ay) * ly) / length));
      const d = (ax + share * lx - x) ** 2 + (ay + share * ly - y) ** 2;
      if (d < bestD) { best = i; bestD = d; }
    }
    return best;
  }

  return { transferFields, landings, landedBy, nearestPoint, nearestSegment };
})();

if (typeof module === 'object') module.exports = path;
