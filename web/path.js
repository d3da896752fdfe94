// path.js -- the way a piece goes, as korvex knows it: the points of a
// straight line in N divisions, or the pairs of a coordinate file (read as
// korvex reads one, written in the form it reads), and what the page needs
// to point at them (the nearest point or segment, where each step's piece
// lands in the script). No DOM here: tests/web/path.test.js runs it under
// `node --test`.
'use strict';

const path = (() => {
  const kFewest = 3;    // a coordinate file with fewer complete pairs stops korvex
  const kMost = 500;    // and with more pairs, too
  const kCtrlZ = 0x1a;  // ends a file's data wherever it stands

  const wrap16 = (v) => ((v & 0xffff) ^ 0x8000) - 0x8000;
  const isSpace = (b) => b === 0x20 || (b >= 0x09 && b <= 0x0d && b !== 0x0d);
  const isDigit = (b) => b >= 0x30 && b <= 0x39;

  // The pairs of a coordinate file: numbers in white space, two at a time;
  // CR is not there for korvex; the data ends at a Ctrl-Z, at the end, or
  // where a number should begin and does not. Each number wraps to 16 bits,
  // digit by digit, as korvex takes it. Returns {points (at most `most`),
  // pairs: the complete pairs (most + 1 when there are more)}.
  function parse(bytes, most = kMost) {
    let at = 0;
    const peek = () => {
      while (at < bytes.length && bytes[at] === 0x0d) ++at;
      return at < bytes.length && bytes[at] !== kCtrlZ ? bytes[at] : -1;
    };
    const number = () => {
      while (isSpace(peek())) ++at;
      let negative = false;
      if (peek() === 0x2d || peek() === 0x2b) {
        negative = peek() === 0x2d;
        ++at;
        if (!isDigit(peek())) return null;
      }
      if (!isDigit(peek())) return null;
      let value = 0;
      for (let b; isDigit(b = peek()); ++at) value = (value * 10 + (b - 0x30)) & 0xffff;
      return wrap16(negative ? -value : value);
    };
    const points = [];
    for (;;) {
      const x = number();
      if (x === null) break;
      const y = number();
      if (y === null) break;
      if (points.length === most) return { points, pairs: most + 1 };
      points.push([x, y]);
    }
    return { points, pairs: points.length };
  }

  // A coordinate file of the points: one "X Y" a line, CR LF ends.
  function write(points) {
    const text = points.map(([x, y]) => `${x} ${y}\r\n`).join('');
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
    return bytes;
  }

  // trunc(i * step), the product taken exactly: step is a double, that is
  // an integer times a power of two, and BigInt holds the product whole.
  const scratch = new DataView(new ArrayBuffer(8));
  function truncatedProduct(i, step) {
    scratch.setFloat64(0, step);
    const bits = scratch.getBigUint64(0);
    const biased = Number((bits >> 52n) & 0x7ffn);
    let significand = bits & ((1n << 52n) - 1n);
    if (biased !== 0) significand |= 1n << 52n;
    const exponent = (biased !== 0 ? biased : 1) - 1075;
    let product = significand * BigInt(i);
    product = exponent >= 0 ? product << BigInt(exponent) : product >> BigInt(-exponent);
    const negative = (bits >> 63n) === 1n;
    // The shift cut the magnitude toward zero; the sign goes on after it.
    return negative ? -Number(product) : Number(product);
  }

  // The n + 1 points of the straight line from (sx, sy) to (ex, ey) in n
  // divisions, as korvex places them: each step is the double quotient.
  function linePoints(sx, sy, ex, ey, n) {
    const dx = (ex - sx) / n;
    const dy = (ey - sy) / n;
    const points = [[sx, sy]];
    for (let i = 1; i <= n; ++i) {
      points.push([wrap16(sx + truncatedProduct(i, dx)), wrap16(sy + truncatedProduct(i, dy))]);
    }
    return points;
  }

  // The name korvex opens for a coordinate file's answer.
  const fileName = (answer) => (answer.includes('.') ? answer : `${answer}.zh`);

  // Where each step's piece lands: the see-through transfers from page 2
  // onto a drawing page (0 or 1), from the player's list of transfers
  // (`fields` numbers each: frame, line, source page, x1, y1, x2, y2,
  // destination page, x, y, see-through). Each is {frame, x, y, w, h}.
  function landings(transfers, fields = 11) {
    const out = [];
    for (let at = 0; at + fields <= transfers.length; at += fields) {
      const [frame, , from, x1, y1, x2, y2, to, x, y, seeThrough] = transfers.subarray
        ? transfers.subarray(at, at + fields) : transfers.slice(at, at + fields);
      if (from === 2 && (to === 0 || to === 1) && seeThrough === 1) {
        out.push({ frame, x, y, w: x2 - x1 + 1, h: y2 - y1 + 1 });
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

  return {
    kFewest, kMost, parse, write, linePoints, fileName, landings, landedBy,
    nearestPoint, nearestSegment,
  };
})();

if (typeof module === 'object') module.exports = path;
