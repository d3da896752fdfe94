// What web/scene.js reads of a run of korvex's dialogue (the page's own
// module, build/web/korvex-web.js) from the run's records: which question
// each answer answered, with the default and bounds korvex held then, how
// a question is known again, what korvex took or refused, where the run
// ended, and the places it stated. The expected values are korvex's own
// words in tests/data/default.console.txt and at the console, typed here.
//
//   node --test tests/web/     (after the web build)
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const scene = require('../../web/scene.js');
const { run } = require('./modules.js');

const kDefault = ['BACK.MU', 'PARTS.MU', ...Array(15).fill('')];

test('each answer\'s question, with the default korvex offered and took for an empty reply', async () => {
  const done = await run(kDefault);
  assert.equal(done.exitCode, 0);
  const ids = scene.askedIds(done);
  assert.deepEqual(ids, ['background', 'pieces', 'region-left-x', 'region-top-y', 'region-right-x',
    'region-bottom-y', 'region-ok', 'piece-count', 'save-auto', 'straight', 'start-x', 'start-y', 'end-x',
    'end-y', 'divisions', 'line-ok', 'step-command']);
  // 【省略すると 0 / 319 / 199 / １枚 / 632 / 399 / 10 になるよ】, as the console shows them.
  const offered = { 'region-left-x': 0, 'region-top-y': 0, 'region-right-x': 319, 'region-bottom-y': 199,
    'piece-count': 1, 'start-x': 0, 'start-y': 0, 'end-x': 632, 'end-y': 399, divisions: 10 };
  ids.forEach((id, n) => {
    const asked = scene.question(done, n);
    assert.equal(asked.n, n);
    if (!(id in offered)) return;
    assert.equal(asked.default, offered[id], id);
    assert.deepEqual([asked.taken.value, asked.taken.typed], [offered[id], false], id);
  });
  assert.equal(scene.question(done, ids.length), null);
  assert.equal(scene.waiting(done), null);
  assert.equal(scene.promptText(scene.question(done, 0)), '背景になるμファイル名を入力してください    ->');
});

test('the bounds are those that held when korvex asked', async () => {
  // Left X 64, top Y 8: the right X lies right of 64, the bottom Y below 8;
  // a region 160 wide leaves a second piece left of 632 - 160, one 50
  // high above row 350. korvex proposes the second piece below the first:
  // ○2番目のパーツの左上のＸ座標 【省略すると 64 になるよ】, Ｙ 【省略すると 58 になるよ】.
  const waiting = await run(['', '', '64', '8', '223', '57', '', '2', '']);
  const asked = (n) => scene.question(waiting, n);
  assert.deepEqual([asked(4).id, asked(4).min, asked(4).max, asked(4).grid],
                   ['region-right-x', 71, 639, 'multiple-of-8-less-1']);
  assert.deepEqual([asked(5).id, asked(5).min, asked(5).max], ['region-bottom-y', 9, 399]);
  assert.deepEqual([asked(8).key, asked(8).piece, asked(8).min, asked(8).max, asked(8).default],
                   ['piece-x#2', 2, 0, 472, 64]);
  // The question it waits at: the second piece's Y.
  const now = scene.waiting(waiting);
  assert.deepEqual([now.n, now.key, now.default, now.max], [9, 'piece-y#2', 58, 350]);
  assert.deepEqual(scene.question(waiting, 6).values, [64, 8, 223, 57]);
});

test('a refused reply is told with its reason, and the question is asked again', async () => {
  const waiting = await run(['', '', '5', '8', '800', '']);
  const asked = (n) => scene.question(waiting, n);
  assert.deepEqual(asked(2).refused, { type: 'refused', id: 'region-left-x', reason: 'not-multiple-of-8', reply: [53], value: 5 });
  assert.equal(asked(2).taken, null);
  assert.equal(asked(3).key, 'region-left-x');
  assert.equal(asked(3).taken.value, 8);
  // 800 is out of range; the empty reply after it takes 0.
  assert.equal(asked(4).refused.reason, 'out-of-range');
  assert.deepEqual(scene.accepted(waiting, 'region-top-y'), { n: 5, value: 0 });
  assert.equal(scene.accepted(waiting, 'region-right-x'), null);
});

test('where a run ended: the exit code and the question asked last', async () => {
  // The clipped scene's replies without its coordinate file: exit 2.
  const missing = await run(['', '', '', '', '', '', '', '', '', 'N', 'clipped', '']);
  assert.deepEqual(scene.ended(missing), { type: 'ended', code: 2, at: 'coord-file' });
  assert.equal(scene.endedAt(missing), 'coord-file');
  const waiting = await run(['']);
  assert.equal(scene.ended(waiting), null);
  assert.equal(scene.waiting(waiting).id, 'pieces');
});

test('the places korvex settled, and before that those it asked to confirm', async () => {
  const done = await run(kDefault);
  const said = scene.said(done);
  // 転送元の領域は(0,0)-(319,199)です; 背景の退避所をそれぞれ(320,200),(320,0);
  // (0,0)から(632,399)へ10段階で移動します.
  assert.deepEqual(said.region, { left: 0, top: 0, right: 319, bottom: 199 });
  assert.deepEqual(said.pieces, [{ left: 0, top: 0, right: 319, bottom: 199 }]);
  assert.deepEqual(said.saves, [[320, 200], [320, 0]]);
  assert.deepEqual(said.line, { sx: 0, sy: 0, ex: 632, ey: 399, n: 10 });
  assert.ok(said.regionSettled && said.piecesSettled && said.savesSettled && said.lineSettled);
  assert.equal(said.path.points.length, 11);
  assert.deepEqual(said.path.points[10], [632, 398]);

  // Waiting at the confirmations: stated, not settled.
  const region = scene.said(await run(kDefault.slice(0, 6)));
  assert.deepEqual([region.region, region.regionSettled], [{ left: 0, top: 0, right: 319, bottom: 199 }, false]);
  const line = scene.said(await run([...kDefault.slice(0, 10), '-64', '8', '1280', '-400', '499']));
  assert.deepEqual([line.line, line.lineSettled, line.path], [{ sx: -64, sy: 8, ex: 1280, ey: -400, n: 499 }, false, null]);
  // Three pieces listed for confirmation, then a No: the count is asked
  // again, and the listing no longer holds.
  const listed = ['', '', '0', '0', '63', '31', '', '3', '', '', '', ''];
  assert.equal(scene.said(await run(listed)).pieces.length, 3);
  assert.equal(scene.said(await run([...listed, 'N'])).pieces, null);
});
