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

test('the README and the manual hold the table as print-questions.js prints it', () => {
  const { places, placed } = require('../../web/print-questions.js');
  for (const place of places) {
    const text = fs.readFileSync(path.join(root, place.file), 'utf8');
    assert.equal(text, placed(text, place), `${place.file}: run node web/print-questions.js update`);
  }
});
