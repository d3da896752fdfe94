// Changes asked by question (dialogue.changeByQuestion and nextAnswer of
// web/dialogue.js, on scene.js's reading of which answer answered which
// question from korvex's records) on the real dialogue: the page's module
// of korvex (build/web/korvex-web.js) runs the default scene, a change goes
// in as the answer to its question, and the answers that come of it are
// those a person would have typed, with korvex's script for them.
//
//   node --test tests/web/     (after the web and default builds)
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('path');
const { runNative } = require('./native.js');

const dialogue = require('../../web/dialogue.js');
const { createKorvex, withRules } = require('./modules.js');

const root = path.join(__dirname, '..', '..');

test.before(withRules);

const bytes = (text) => new Uint8Array(Buffer.from(text, 'latin1'));
const texts = (list) => list.map((b) => Buffer.from(b).toString('latin1'));

// The default scene: two image names and fifteen Enters.
const defaults = ['BACK.MU', 'PARTS.MU', ...Array(15).fill('')];

async function replay(state, folder) {
  const runOnce = async (answers) => dialogue.runKorvex(await createKorvex(), {
    name: state.name, answers, files: folder, atEnd: 'wait',
  });
  return dialogue.resolve(state, runOnce);
}

// What changeByQuestion() and nextAnswer() do for the page: the change, a replay,
// and the answers to questions the replay brings.
async function changeAndReplay(state, run, folder, changes) {
  const later = dialogue.changeByQuestion(state, run, changes.map(([id, text]) => [id, bytes(text)]));
  run = await replay(state, folder);
  for (let next; later.length > 0 && (next = dialogue.nextAnswer(run, later)) !== null;) {
    state.answers.push(next);
    run = await replay(state, folder);
  }
  return run;
}

function nativeScript(replies, files) {
  const run = runNative(['SCENE1'], bytes(replies.map((r) => r + '\n').join('')), Object.fromEntries(files));
  assert.equal(run.exitCode, 0, Buffer.from(run.console).toString('latin1'));
  return run.files['SCENE1.mml'];
}

const route = 'ROUTE.zh';
const routeBytes = bytes('0 0\r\n80 40\r\n160 120\r\n320 200\r\n');

// Each change, and the replies a person would have typed for it, by hand.
const cases = [
  {
    what: 'the line end dragged: two answers in place, the rest as before',
    changes: [['end-x', '320'], ['end-y', '100']],
    replies: ['BACK.MU', 'PARTS.MU', '', '', '', '', '', '', '', '', '', '', '320', '100', '', '', ''],
  },
  {
    what: 'a point path: No to the line, the file name it then asks, the step command given back',
    changes: [['straight', 'N'], ['coord-file', route]],
    files: [[route, routeBytes]],
    replies: ['BACK.MU', 'PARTS.MU', '', '', '', '', '', '', '', 'N', route, ''],
  },
  {
    what: 'a save area moved: No to the automatic places, then all four',
    changes: [['save-auto', 'N'], ['save1-x', '0'], ['save1-y', '200'], ['save2-x', '320'], ['save2-y', '200']],
    replies: ['BACK.MU', 'PARTS.MU', '', '', '', '', '', '', 'N', '0', '200', '320', '200', '', '', '', '', '', '', '', ''],
  },
  {
    what: 'the source region drawn: its four edges, the confirmation kept',
    changes: [['region-left-x', '8'], ['region-top-y', '16'], ['region-right-x', '87'], ['region-bottom-y', '55']],
    replies: ['BACK.MU', 'PARTS.MU', '8', '16', '87', '55', '', '', '', '', '', '', '', '', '', '', ''],
  },
];

for (const { what, changes, files = [], replies } of cases) {
  test(what, async () => {
    const folder = new Map(files);
    const state = dialogue.create();
    state.answers = defaults.map(bytes);
    let run = await replay(state, folder);
    assert.equal(run.exitCode, 0);
    run = await changeAndReplay(state, run, folder, changes);
    assert.deepEqual(texts(state.answers), replies);
    assert.equal(run.exitCode, 0, Buffer.from(run.console).toString('latin1'));
    assert.deepEqual(run.file('SCENE1.mml'), nativeScript(replies, files));
  });
}

test('a change to a question not asked yet waits for it', async () => {
  const state = dialogue.create();
  state.answers = ['BACK.MU', 'PARTS.MU'].map(bytes);
  const run = await replay(state, new Map());
  assert.ok(run.waiting);
  const later = dialogue.changeByQuestion(state, run, [['end-x', bytes('64')]]);
  assert.deepEqual(later.map(([id]) => id), ['end-x']);
  assert.equal(dialogue.nextAnswer(run, later), null);  // it waits at the region's left X
  assert.deepEqual(texts(state.answers), ['BACK.MU', 'PARTS.MU']);
});
