// The table of the dialogue's questions (web/questions.js): each prompt's
// words are korvex's own, and the questions of a whole console transcript
// are found in their order.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const questions = require('../../web/questions.js');

const root = path.join(__dirname, '..', '..');

function sources(dir) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) return sources(full);
    return entry.name.endsWith('.cc') ? [fs.readFileSync(full, 'utf8')] : [];
  });
}

test('every question is found by words that korvex prints, and by no other row', () => {
  const code = sources(path.join(root, 'src')).join('\n');
  for (const row of questions.table) {
    assert.ok(code.includes(row.match), `${row.id}: "${row.match}" is not in korvex's sources`);
    const others = questions.table.filter((other) => other !== row && row.prompt.includes(other.match));
    assert.deepEqual(others.map((o) => o.id), [], `${row.id}'s prompt holds another row's words`);
    assert.equal(questions.find(`変な値だよ\n${row.prompt} ->`), row, row.id);
  }
});

// The console between one reply and the next, as the page cuts it.
function questionsOf(transcript) {
  return transcript.split(/(?<=->|\(Hit Yes or No\)\n(?:座標ファイルを別途用意している方は「No」と答えてください\n)?)/)
    .filter((piece) => piece.trim() !== '')
    .map((piece) => questions.find(piece)).filter((row) => row !== null);
}

test('the default and the coordinate-file dialogues are followed question by question', () => {
  const read = (name) => fs.readFileSync(path.join(root, 'tests', 'data', name), 'utf8');
  const common = ['background', 'pieces', 'region-left', 'region-top', 'region-right',
                  'region-bottom', 'region-ok', 'piece-count', 'save-auto', 'straight'];
  assert.deepEqual(questionsOf(read('default.console.txt')).map((row) => row && row.id),
                   ['script-name', ...common, 'start-x', 'start-y', 'end-x', 'end-y', 'divisions', 'line-ok', 'step-command']);
  // Started with a name: no name question.
  assert.deepEqual(questionsOf(read('clipped.console.txt')).map((row) => row && row.id),
                   [...common, 'coord-file', 'step-command']);
});

// The question table of the module the web build made.
const modulePath = path.join(root, 'build', 'web', 'korvex-web.js');
const loaded = require('../../web/print-questions.js').loadTable(modulePath);

test('every question of korvex has the page\'s words in both languages, and no other has', async () => {
  const table = await loaded;
  const words = require('../../web/question-words.js').words;
  assert.deepEqual(Object.keys(words).sort(), table.map((q) => q.id).sort());
  for (const id of Object.keys(words)) {
    for (const lang of ['ja', 'en']) {
      assert.ok(words[id][lang].name && words[id][lang].what, `${id}: ${lang}`);
    }
  }
});

test('the README and the manual hold the table as print-questions.js prints it from korvex', async () => {
  const { places, placed } = require('../../web/print-questions.js');
  const table = await loaded;
  for (const place of places) {
    const text = fs.readFileSync(path.join(root, place.file), 'utf8');
    assert.equal(text, placed(text, place, table), `${place.file}: run node web/print-questions.js update`);
  }
});

test('the table holds the defaults and bounds of korvex\'s own dialogue', async () => {
  // Typed in from the dialogue's known answers: a changed default or range
  // in the core shows here and in the documents at once.
  const table = await loaded;
  const byId = Object.fromEntries(table.map((q) => [q.id, q]));
  const expected = {
    'region-left-x': [0, 0, 632, 'multiple-of-8'], 'region-right-x': [319, 7, 639, 'multiple-of-8-less-1'],
    'region-bottom-y': [199, 1, 399, null], 'piece-count': [1, 1, 255, null],
    'save1-x': [320, 0, 632, 'multiple-of-8'], 'end-x': [632, -640, 1280, 'multiple-of-8'],
    'end-y': [399, -400, 800, null], 'divisions': [10, 1, 499, null],
  };
  for (const [id, [fallback, min, max, grid]] of Object.entries(expected)) {
    assert.deepEqual([byId[id].default, byId[id].min, byId[id].max, byId[id].grid], [fallback, min, max, grid], id);
  }
  assert.equal(byId['piece-x'].default, null, 'a proposed place');
  assert.equal(byId['region-ok'].no, 'region-left-x');
});
