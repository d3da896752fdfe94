// The rows of the answers form (web/form.js) on runs of korvex's own
// dialogue (build/web/korvex-web.js): the replies korvex refused at a
// question share its row, a question asked again after a No has a row of
// its own, and a yes/no row's pressed toggle is what korvex reads.
//
//   node --test tests/web/     (after the web build)
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const form = require('../../web/form.js');
const { withRules, run } = require('./modules.js');

test.before(withRules);

test('the No toggle is pressed exactly when korvex reads a no', () => {
  const bytes = (text) => new Uint8Array(Buffer.from(text, 'latin1'));
  const cases = [['N', 'no'], ['no', 'no'], ['n', 'no'], ['Y', 'yes'], ['', 'yes'], [' N', 'yes'],
    ['yes', 'yes'], ['x', 'yes']];
  for (const [text, wanted] of cases) assert.equal(form.pressed(bytes(text)), wanted, JSON.stringify(text));
  assert.equal(form.pressed(undefined), null);
});

test('refused replies join the row of their question; a No asks in new rows', async () => {
  // 5 and 12 are no multiples of 8 (the left X asked three times), 7 is
  // refused at the right X; then a No to the region asks it again.
  const replies = ['', '', '5', '12', '16', '0', '7', '63', '31', 'N', '', ''];
  const waiting = await run(replies);
  const rows = form.rows(waiting, replies.length + 1);
  assert.deepEqual(rows, [
    { n: 0, refused: [] }, { n: 1, refused: [] }, { n: 4, refused: [2, 3] }, { n: 5, refused: [] },
    { n: 7, refused: [6] }, { n: 8, refused: [] }, { n: 9, refused: [] },
    { n: 10, refused: [] }, { n: 11, refused: [] }, { n: 12, refused: [] },
  ]);
  // A refused reply the run waits after: the question that waits is its row.
  const after = await run(replies.slice(0, 3));
  assert.deepEqual(form.rows(after, 4).slice(2), [{ n: 3, refused: [2] }]);
});

test('the control of a row is its kind\'s', async () => {
  const waiting = await run(['', '', '', '', '', '']);
  const scene = require('../../web/scene.js');
  assert.deepEqual([0, 2, 6].map((n) => form.controlOf(scene.question(waiting, n))), ['text', 'number', 'yes-no']);
});
