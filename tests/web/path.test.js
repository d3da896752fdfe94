// The way a piece goes as the page gets it from korvex (web/rules.js, on
// the web build's build/web/korvex-web.js): coordinate files read as korvex
// reads them and written in the form it reads, the straight line's points
// as korvex places them (worked examples, the exact product included); and
// what web/path.js makes of them: the landings the player reports, read by
// the player's own names of a transfer's numbers, and the picking of a
// point or a segment.
//
//   node --test tests/web/     (after the web build)
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('../../web/path.js');
const rules = require('../../web/rules.js');
const { withRules, transferNames, run } = require('./modules.js');

test.before(withRules);

const bytes = (text) => new Uint8Array(Buffer.from(text, 'latin1'));

test('linePoints: worked examples', () => {
  const cases = [
    // The default line of the dialogue.
    [[0, 0, 632, 399, 10],
      [[0, 0], [63, 39], [126, 79], [189, 119], [252, 159], [316, 199], [379, 239], [442, 279], [505, 319],
        [568, 359], [632, 398]]],
    // 1/3 as a double is a little below a third, and three of it exactly is
    // below 1: the line ends at Y 0, short of its end (korvex's script draws
    // its last piece at Y 0). 8/3 likewise: 7, not 8.
    [[0, 0, 8, 1, 3], [[0, 0], [2, 0], [5, 0], [7, 0]]],
    // Leftward and upward: truncation goes toward zero, not down; 64/3 is a
    // little short as a double, and three of it leaves X at 1.
    [[64, 10, 0, 0, 3], [[64, 10], [43, 7], [22, 4], [1, 0]]],
    // From off the screen (korvex's script draws 40, 136, 240, 336, 440,
    // 536 from these); 704/7 is short as a double too, and the end is 639.
    [[-64, 0, 640, 7, 7], [[-64, 0], [36, 1], [137, 2], [237, 3], [338, 4], [438, 5], [539, 6], [639, 7]]],
    [[8, 5, 8, 5, 1], [[8, 5], [8, 5]]],
  ];
  for (const [[sx, sy, ex, ey, n], want] of cases) {
    assert.deepEqual(rules.linePoints(sx, sy, ex, ey, n), want, `(${sx},${sy})->(${ex},${ey}) in ${n}`);
  }
});

test('linePoints: every point lies between the ends, n + 1 of them, the first the start', () => {
  for (const [sx, sy, ex, ey, n] of [[0, 0, 632, 399, 499], [-640, 800, 1280, -400, 37], [1280, -400, -640, 800, 1]]) {
    const points = rules.linePoints(sx, sy, ex, ey, n);
    assert.equal(points.length, n + 1);
    assert.deepEqual(points[0], [sx, sy]);
    for (const [x, y] of points) {
      assert.ok(x >= Math.min(sx, ex) && x <= Math.max(sx, ex));
      assert.ok(y >= Math.min(sy, ey) && y <= Math.max(sy, ey));
    }
  }
});

test('readCoordinates: as korvex reads a coordinate file', () => {
  const cases = [
    ['10 20\r\n30 40\r\n50 60\r\n', [[10, 20], [30, 40], [50, 60]]],
    ['1 2 3\t4\n5\f6 7', [[1, 2], [3, 4], [5, 6]]],                // an odd number at the end is no pair
    ['-8 +9 1\r2 3 4 x 5 6', [[-8, 9], [12, 3]]],                  // CR is not there; a letter ends the data
    ['1 2 - 3 4 5', [[1, 2]]],                                     // a sign with no digit after it ends it
    ['1 2 3 4\x1a5 6', [[1, 2], [3, 4]]],                          // so does a Ctrl-Z
    ['70000 -32769 65535 1', [[4464, 32767], [-1, 1]]],            // 16 bits, wrapping
    ['', []],
  ];
  for (const [text, want] of cases) {
    const read = rules.readCoordinates(bytes(text));
    assert.deepEqual(read.points, want, JSON.stringify(text));
    assert.equal(read.pairs, want.length);
  }
});

test('readCoordinates: more pairs than a path holds are told, not cut short silently', () => {
  const many = Array.from({ length: 501 }, (_, i) => `${i} ${i}\r\n`).join('');
  const read = rules.readCoordinates(bytes(many));
  assert.deepEqual([read.pairs, read.points.length], [501, 500]);
  const just = rules.readCoordinates(bytes(many.split('\r\n').slice(0, 500).join('\r\n')));
  assert.equal(just.pairs, 500);
  assert.deepEqual(rules.pathPairs(), { fewest: 3, most: 500 });
});

test('coordinateFile: one "X Y" a line ending CR LF, read back the same', () => {
  const points = [[0, 0], [-16, 399], [639, 7], [1280, -400]];
  assert.equal(Buffer.from(rules.coordinateFile(points)).toString('latin1'), '0 0\r\n-16 399\r\n639 7\r\n1280 -400\r\n');
  assert.deepEqual(rules.readCoordinates(rules.coordinateFile(points)).points, points);
});

test('coordFileName: ".zh" when the answer has no "."', () => {
  assert.equal(rules.coordFileName('ROUTE'), 'ROUTE.zh');
  assert.equal(rules.coordFileName('ROUTE.TXT'), 'ROUTE.TXT');
  assert.equal(rules.coordFileName('経路'), '経路.zh');
});

test('landingX: where the script draws the piece of each point of a coordinate file', async () => {
  // X to the nearest multiple of 8, a remainder of 4 away from zero; the
  // script is the oracle: a see-through draw of piece 1 (left 0, top 0)
  // reads from (x1, y1) and goes to (x, y), so the piece's own corner is at
  // (x - x1, y - y1), off the screen too.
  const points = [[3, 0], [4, 10], [12, 20], [-4, 30], [-52, -20], [-12, 40], [620, 100], [100, 390]];
  const file = new TextEncoder().encode(points.map(([x, y]) => `${x} ${y}\r\n`).join(''));
  const replies = ['BACK.MU', 'PARTS.MU', '0', '0', '63', '63', '', '', '', 'N', 'ROUTE.zh', ''];
  const korvex = await run(replies, { files: new Map([['ROUTE.zh', file]]) });
  assert.equal(korvex.exitCode, 0);
  const script = new TextDecoder().decode(korvex.file('SCENE1.mml'));
  const drawn = [...script.matchAll(/G:Transfer\(2,(-?\d+),(-?\d+),-?\d+,-?\d+,[01],(-?\d+),(-?\d+),64\);/g)]
    .map((m) => [Number(m[3]) - Number(m[1]), Number(m[4]) - Number(m[2])]);
  assert.deepEqual(drawn, points.map(([x, y]) => [rules.landingX(x), y]));
  assert.deepEqual(points.map(([x]) => rules.landingX(x)), [0, 8, 16, -8, -56, -16, 624, 104]);
  // clipped.zh's first point: kept as typed in the file, drawn at -104.
  assert.equal(rules.landingX(-100), -104);
  // At the ends of 16 bits the nudge wraps as korvex's does: each end
  // lands at the other.
  assert.equal(rules.landingX(32767), -32760);
  assert.equal(rules.landingX(-32768), 32760);
});

test('landings: the see-through transfers from page 2 onto a drawing page', async () => {
  // A step of korvex's script restores, saves, draws; each transfer's
  // numbers by name, in the order the player gives them.
  const names = await transferNames();
  const step = [
    { frame: 0, line: 11, from: 1, x1: 0, y1: 0, x2: 639, y2: 399, to: 0, x: 0, y: 0, 'see-through': 0 },
    { frame: 1, line: 27, from: 1, x1: 0, y1: 0, x2: 319, y2: 199, to: 2, x: 320, y: 200, 'see-through': 0 },
    { frame: 1, line: 28, from: 2, x1: 0, y1: 0, x2: 319, y2: 199, to: 1, x: 0, y: 0, 'see-through': 1 },
    { frame: 2, line: 33, from: 2, x1: 320, y1: 200, x2: 639, y2: 399, to: 1, x: 0, y: 0, 'see-through': 0 },
    { frame: 2, line: 34, from: 0, x1: 64, y1: 39, x2: 383, y2: 238, to: 2, x: 320, y: 0, 'see-through': 0 },
    { frame: 2, line: 35, from: 2, x1: 0, y1: 0, x2: 263, y2: 160, to: 0, x: 376, y: 239, 'see-through': 1 },
  ];
  assert.deepEqual([...names].sort(), Object.keys(step[0]).sort());
  const transfers = Int32Array.from(step.flatMap((t) => names.map((name) => t[name])));
  const list = path.landings(transfers, path.transferFields(names));
  assert.deepEqual(list, [{ frame: 1, x: 0, y: 0, w: 320, h: 200 }, { frame: 2, x: 376, y: 239, w: 264, h: 161 }]);
  assert.deepEqual([0, 1, 2, 9].map((f) => path.landedBy(list, f)), [0, 1, 2, 2]);
});

test('nearestPoint and nearestSegment', () => {
  const points = [[0, 0], [100, 0], [100, 100]];
  assert.equal(path.nearestPoint(points, 98, 3, 10), 1);
  assert.equal(path.nearestPoint(points, 50, 50, 10), -1);
  assert.equal(path.nearestSegment(points, 50, 4, 10), 0);
  assert.equal(path.nearestSegment(points, 96, 60, 10), 1);
  assert.equal(path.nearestSegment(points, 50, 50, 10), -1);
});
