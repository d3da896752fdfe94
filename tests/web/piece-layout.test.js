// What web/piece-layout.js reads of page 2 from real runs of korvex's
// dialogue (build/web/korvex-web.js, the page's own module), and the region
// a drawn rectangle asks for within korvex's bounds. The expected places
// are korvex's own words in the worked examples
// (tests/data/default.console.txt and runs at the console), typed here.
//
//   node --test tests/web/      (after the web build)
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const cp932 = require('../../web/cp932.js');
const layout = require('../../web/piece-layout.js');
const paths = require('../../web/path.js');
const { withRules, run, transferNames } = require('./modules.js');

test.before(withRules);

// The default scene's 17 replies, by question, all empty: the images' names
// too, which tests/data/default.replies gives as BACK.MU and PARTS.MU.
const kDefault = ['', '', '', '', '', '', '', '', '', '', '', '', '', '', '', '', ''];
const kSaveAuto = 8;   // where the save areas' confirmation is answered

// The script's transfers as the player gives them, read here from the
// script's own G:Transfer lines (frame and line left 0), each transfer's
// numbers in the order the player names them.
function transfersOf(script, names) {
  const out = [];
  for (const m of cp932.decode(script).matchAll(/G:Transfer\(([-\d,]+)\);/g)) {
    const v = m[1].split(',').map(Number);
    const t = { frame: 0, line: 0, from: v[0], x1: v[1], y1: v[2], x2: v[3], y2: v[4], to: v[5], x: v[6], y: v[7],
                'see-through': v.length > 8 ? 1 : 0 };
    out.push(...names.map((name) => t[name]));
  }
  return Int32Array.from(out);
}

async function layoutOf(replies, withScript = true) {
  const names = await transferNames();
  const done = await run(replies);
  const script = done.exitCode === 0 ? done.file('SCENE1.mml') : undefined;
  const read = layout.read({
    run: done,
    transfers: withScript && script ? transfersOf(script, names) : new Int32Array(0),
    fields: paths.transferFields(names),
  });
  return { run: done, read };
}

const box = (left, top, right, bottom) => ({ left, top, right, bottom });

test('the default scene: one piece, korvex\'s save areas, in the dialogue and in the script', async () => {
  for (const withScript of [false, true]) {
    const { run, read } = await layoutOf(kDefault, withScript);
    assert.equal(run.exitCode, 0);
    assert.deepEqual(read.region, box(0, 0, 319, 199));
    assert.equal(read.regionSettled, true);
    assert.deepEqual(read.pieces, [box(0, 0, 319, 199)]);
    assert.equal(read.piecesSettled, true);
    // "背景の退避所をそれぞれ(320,200),(320,0)を左上とする位置に"
    assert.deepEqual(read.saves, [box(320, 200, 639, 399), box(320, 0, 639, 199)]);
    assert.equal(read.savesFrom, withScript ? 'script' : 'proposed');
    assert.equal(read.savesSettled, true);
    // 11 points, all on screen.
    assert.deepEqual(read.drawn, withScript ? [11] : [0]);
  }
});

test('before the region is complete nothing of it is known; then it is, unconfirmed', async () => {
  const cases = [
    // [replies, regionAsked, region, regionSettled]
    [[''], false, null, false],
    [['', ''], true, null, false],   // waiting at its first question
    [['', '', '16', '8'], true, null, false],
    [['', '', '16', '8', '95'], true, null, false],
    [['', '', '16', '8', '95', '40'], true, box(16, 8, 95, 40), false],
    [['', '', '16', '8', '95', '40', ''], true, box(16, 8, 95, 40), true],
    // A No: the region's questions again, the new region unconfirmed.
    [['', '', '16', '8', '95', '40', 'N', '0', '0', '63'], true, box(16, 8, 95, 40), false],
    [['', '', '16', '8', '95', '40', 'N', '0', '0', '63', '31'], true, box(0, 0, 63, 31), false],
    // A refused right edge (not 8k - 1) is asked again.
    [['', '', '8', '0', '100', '71', '30'], true, box(8, 0, 71, 30), false],
  ];
  for (const [replies, asked, region, settled] of cases) {
    const { run, read } = await layoutOf(replies);
    assert.equal(run.waiting, true, replies.join('|'));
    assert.equal(read.regionAsked, asked, replies.join('|'));
    assert.deepEqual(read.region, region, replies.join('|'));
    assert.equal(read.regionSettled, settled, replies.join('|'));
    assert.equal(read.savesFrom, null);
  }
});

test('three pieces as korvex lists them, and how often the script draws each', async () => {
  // Region (0,0)-(63,31), 3 pieces at their proposed places: korvex lists
  // (0,0) (0,32) (0,64); 11 path points take the pieces in turn.
  const replies = ['', '', '0', '0', '63', '31', '', '3', '', '', '', '', '', '', '', '', '', '', '', '', '', ''];
  const { run, read } = await layoutOf(replies);
  assert.equal(run.exitCode, 0);
  assert.deepEqual(read.pieces, [box(0, 0, 63, 31), box(0, 32, 63, 63), box(0, 64, 63, 95)]);
  assert.equal(read.piecesSettled, true);
  assert.deepEqual(read.drawn, [4, 4, 3]);
  // "背景の退避所をそれぞれ(576,368),(512,368)"
  assert.deepEqual(read.saves, [box(576, 368, 639, 399), box(512, 368, 575, 399)]);

  // Waiting at the confirmation of the pieces: listed, not settled, no
  // save areas yet.
  const waiting = await layoutOf(replies.slice(0, 12));
  assert.equal(waiting.run.waiting, true);
  assert.equal(waiting.read.pieces.length, 3);
  assert.equal(waiting.read.piecesSettled, false);
  assert.deepEqual(waiting.read.saves, [null, null]);
  // In the middle of the pieces' places only piece 1 is known.
  const middle = await layoutOf(replies.slice(0, 10));
  assert.deepEqual(middle.read.pieces, [box(0, 0, 63, 31)]);
  assert.equal(middle.read.piecesSettled, false);
});

test('typed save areas after a No, a refused place asked again, the script agreeing', async () => {
  const typed = [...kDefault];
  typed.splice(kSaveAuto, 1, 'N', '50', '48', '16', '', '300');
  // '50' is not a multiple of 8 and is asked again; area 2's empty X takes
  // the question's default, 320.
  for (const withScript of [false, true]) {
    const { run, read } = await layoutOf(typed, withScript);
    assert.equal(run.exitCode, 0);
    assert.deepEqual(read.saves, [box(48, 16, 367, 215), box(320, 300, 639, 499)]);
    assert.equal(read.savesFrom, withScript ? 'script' : 'typed');
    assert.equal(read.savesSettled, true);
  }
  // Waiting at area 2's Y: area 1 known, area 2 not yet.
  const { run, read } = await layoutOf(typed.slice(0, kSaveAuto + 5));
  assert.equal(run.waiting, true);
  assert.deepEqual(read.saves, [box(48, 16, 367, 215), null]);
  assert.equal(read.savesFrom, 'typed');
  assert.equal(read.savesSettled, false);
  // Waiting at the confirmation itself: korvex's places, not yet final.
  const proposal = await layoutOf(kDefault.slice(0, kSaveAuto));
  assert.equal(proposal.read.savesFrom, 'proposed');
  assert.equal(proposal.read.savesSettled, false);
});

test('a drawn rectangle asks for a region of whole bytes within the questions\' ranges', () => {
  // [from, to, expected (left, top, right, bottom)]
  const cases = [
    [[37, 20], [150, 90], [40, 20, 151, 90]],
    [[150, 90], [37, 20], [40, 20, 151, 90]],   // drawn the other way
    [[0, 0], [319, 199], [0, 0, 319, 199]],
    [[3, 5], [4, 5], [0, 5, 7, 6]],              // a point: one byte wide, two rows
    [[-30, -9], [700, 450], [0, 0, 639, 399]],   // past the page's edges
    [[636, 399], [639, 399], [632, 398, 639, 399]],
    [[100, 50], [101, 60], [104, 50, 111, 60]],  // at least 8 wide, right of the left edge
  ];
  for (const [[ax, ay], [bx, by], [left, top, right, bottom]] of cases) {
    const got = layout.regionFromDrag({ x: ax, y: ay }, { x: bx, y: by });
    assert.deepEqual(got, box(left, top, right, bottom), `${ax},${ay} -> ${bx},${by}`);
  }
});

test('the answers korvex is given for a drawn region and for moved save areas', async () => {
  // The region's four answers in place of the default ones give korvex's
  // own region; the save places after a No give korvex's areas.
  const region = layout.regionAnswers(box(40, 20, 151, 90)).map(([, text]) => text);
  const replies = [...kDefault];
  replies.splice(2, 4, ...region);
  const first = await layoutOf(replies);
  assert.equal(first.run.exitCode, 0);
  assert.deepEqual(first.read.region, box(40, 20, 151, 90));

  const saves = layout.saveAnswers([{ x: 8, y: 100 }, { x: 600, y: 398 }]);
  assert.deepEqual(saves.map(([id]) => id), ['save-auto', 'save1-x', 'save1-y', 'save2-x', 'save2-y']);
  const moved = [...kDefault];
  moved.splice(kSaveAuto, 1, ...saves.map(([, text]) => text));
  const second = await layoutOf(moved);
  assert.equal(second.run.exitCode, 0);
  assert.deepEqual(second.read.saves, [box(8, 100, 327, 299), box(600, 398, 919, 597)]);
});
