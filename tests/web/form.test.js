// The rows of the answers form (web/form.js): the default each number
// question offers, read from korvex's own console text of the default
// scene, against the values korvex itself states it took for the empty
// replies; and which toggle a yes/no answer presses.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const form = require('../../web/form.js');
const questions = require('../../web/questions.js');

const data = path.join(__dirname, '..', 'data');
const consoleText = fs.readFileSync(path.join(data, 'default.console.txt'), 'utf8');
// Each question of the default scene: korvex reads a reply after each "->",
// and every reply but the first two is empty, so each takes its default.
const asked = consoleText.split('->').slice(0, -1);

test('the default korvex offers is the value it takes for an empty reply', () => {
  const region = consoleText.match(/転送元の領域は\((\d+),(\d+)\)-\((\d+),(\d+)\)/).slice(1);
  const line = consoleText.match(/\((-?\d+),(-?\d+)\)から\((-?\d+),(-?\d+)\)へ(\d+)段階/).slice(1);
  const taken = { 'region-left': region[0], 'region-top': region[1], 'region-right': region[2],
    'region-bottom': region[3], 'start-x': line[0], 'start-y': line[1], 'end-x': line[2],
    'end-y': line[3], divisions: line[4] };
  const found = {};
  for (const question of asked) {
    const row = questions.find(question);
    if (row && row.kind === 'number') found[row.id] = form.defaultOf(question);
  }
  for (const [id, value] of Object.entries(taken)) assert.equal(found[id], value, id);
  // 【省略すると １枚 になるよ】: full-width, with its counter word.
  assert.equal(found['piece-count'], '1');
});

test('a question without a number to offer has no default', () => {
  const cases = [
    ['転送実行毎に実行する命令があれば入力してね\n【省略すると何も入りません】　　　 ->', null],
    ['背景になるμファイル名を入力してください    ->', null],
    ['○2番目のパーツの左上のＸ座標を入れてね（８の倍数だよ）\n【省略すると 320 になるよ】 ->', '320'],
    ['□移動開始位置のＹ座標\n【省略すると －16 になるよ】 ->', '-16'],
  ];
  for (const [question, wanted] of cases) assert.equal(form.defaultOf(question), wanted, question);
});

test('the No toggle is pressed exactly when korvex reads a no', () => {
  const bytes = (text) => new Uint8Array(Buffer.from(text, 'latin1'));
  const cases = [['N', 'no'], ['no', 'no'], ['n', 'no'], ['Y', 'yes'], ['', 'yes'], [' N', 'yes'],
    ['yes', 'yes'], ['x', 'yes']];
  for (const [text, wanted] of cases) assert.equal(form.pressed(bytes(text)), wanted, JSON.stringify(text));
  assert.equal(form.pressed(undefined), null);
});
