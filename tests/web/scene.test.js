// What web/scene.js reads of korvex's console text and of a reply: the
// default each number question offers, read from korvex's own console
// transcript of the default scene, against the values korvex itself states
// it took for the empty replies; the straight line it asks to confirm last;
// a reply read as korvex reads a number.
//
//   node --test tests/web/
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const scene = require('../../web/scene.js');
const questions = require('../../web/questions.js');
const cp932 = require('../../web/cp932.js');

const bytes = (text) => new Uint8Array(Buffer.from(text, 'latin1'));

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
    if (row && row.kind === 'number') found[row.id] = scene.defaultOf(question);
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
  for (const [question, wanted] of cases) assert.equal(scene.defaultOf(question), wanted, question);
});

test('lineShown: the last confirmation on the console', () => {
  const shown = '\n(0,0)から(632,399)へ10段階で移動します\nこれでＯＫですか？(Hit Yes or No)\nN\n' +
    '\n(-64,8)から(1280,-400)へ499段階で移動します\nこれでＯＫですか？(Hit Yes or No)\n';
  assert.deepEqual(scene.lineShown(shown), { sx: -64, sy: 8, ex: 1280, ey: -400, n: 499 });
  assert.equal(scene.lineShown('転送元の領域は(0,0)-(319,199)です'), null);
});

test('a reply is read as korvex reads a number', () => {
  // The console's own worked examples.
  const table = [['  12', 12], ['+12', 12], ['-8', -8], ['12abc', 12], ['1 2', 1], ['008', 8],
                 ['abc', 0], ['-', 0], ['--5', 0], ['- 5', 0], ['0x10', 0], ['32768', -32768],
                 ['65535', -1], ['\t7', 7], ['', 0]];
  for (const [reply, value] of table) assert.equal(scene.replyNumber(bytes(reply)), value, reply);
  assert.equal(scene.replyNumber(cp932.encode('１６').bytes), 0);
});
