// korvex's question table as the page has it (the module's, from the web
// build's build/web/korvex-web.js) and the page's own words about each
// question (web/question-words.js): words for every question in both
// languages and for none other, every line of them worded in both; the
// defaults and bounds typed in from korvex's own dialogue; and the READMEs'
// and the manuals' tables, in English and Japanese, printed from the table,
// held equal to it.
//
//   node --test tests/web/     (after the web build)
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const words = require('../../web/question-words.js');

const root = path.join(__dirname, '..', '..');

// The question table of the module the web build made.
const modulePath = path.join(root, 'build', 'web', 'korvex-web.js');
const loaded = require('../../web/print-questions.js').loadTable(modulePath);

test('every question of korvex has the page\'s words in both languages, and no other has', async () => {
  const table = await loaded;
  assert.deepEqual(Object.keys(words.words).sort(), table.map((q) => q.id).sort());
  for (const question of table) {
    for (const lang of ['ja', 'en']) {
      const entry = words.words[question.id][lang];
      assert.ok(entry.name && entry.what, `${question.id}: ${lang}`);
      // The explanation line, and the rule beside a row's name.
      assert.ok(words.describe(question, lang).startsWith(entry.what), `${question.id}: ${lang}`);
      assert.notEqual(words.rule(question, lang), '', `${question.id}: ${lang}`);
    }
    // The Japanese is Japanese, the English English.
    assert.match(words.describe(question, 'ja'), /[\u3040-\u30ff\u4e00-\u9fff]/, question.id);
    assert.doesNotMatch(words.describe(question, 'en'), /[\u3040-\u30ff\u4e00-\u9fff]/, question.id);
  }
  assert.equal(words.name('piece-x', 'ja', 3), 'パーツ 3：左上の X');
  assert.equal(words.name('piece-x', 'en', 3), 'Piece 3: left X');
});

test('what a confirmation puts to the person and why a reply was refused, in both languages', () => {
  const region = { id: 'region-ok', kind: 'yes-no', values: [0, 0, 319, 199] };
  assert.equal(words.quoted(region, 'en'), '(0,0)-(319,199)');
  const line = { id: 'line-ok', kind: 'yes-no', values: [0, 0, 632, 399, 10] };
  assert.equal(words.quoted(line, 'en'), '(0,0) → (632,399), 10 steps');
  assert.equal(words.quoted(line, 'ja'), '(0,0) → (632,399)、10 段階');
  const places = Array.from({ length: 20 }, (_, i) => [8 * i, 0]).flat();
  assert.match(words.quoted({ id: 'pieces-ok', values: places }, 'en'), /^\(0,0\), \(8,0\), .*\(56,0\), and 12 more$/);
  // As korvex asked them: the bounds of the asking, the value it read.
  const leftX = { id: 'region-left-x', kind: 'number', default: 0, min: 0, max: 632, grid: 'multiple-of-8' };
  const refused = (reason, reply, value, asked = leftX) => ({ ...asked, refused: { reason, reply, value } });
  const cases = [
    [refused('not-multiple-of-8', [0x35], 5), '5 is not a multiple of 8.', '5 は 8 の倍数ではありません。'],
    [refused('not-multiple-of-8', [0x35, 0x61], 5), '"5a" (read as 5) is not a multiple of 8.', '「5a」（5 と読みます）は 8 の倍数ではありません。'],
    [refused('out-of-range', [], 320, { ...leftX, id: 'piece-x', piece: 3, max: 312 }),
     'An empty reply (the default, 320) is outside 0 to 312.', '空の返答（既定値の 320）は 0〜312 の外です。'],
    [refused('not-multiple-of-8-less-1', [0x37, 0x30], 70, { ...leftX, id: 'region-right-x', grid: 'multiple-of-8-less-1' }),
     '70 is not one less than a multiple of 8 (7, 15, 23, …).', '70 は「8 の倍数 − 1」（7、15、23 …）ではありません。'],
  ];
  for (const [question, en, ja] of cases) {
    assert.equal(words.refusal(question, 'en'), en);
    assert.equal(words.refusal(question, 'ja'), ja);
  }
  assert.equal(words.refusal(cases[0][0], 'en', '0'), '5 is not a multiple of 8. The answer stays 0.');
});

test('the READMEs and the manuals hold the table as print-questions.js prints it from korvex', async () => {
  const { places, placed } = require('../../web/print-questions.js');
  const table = await loaded;
  for (const place of places) {
    const file = path.join(root, place.file);
    const text = fs.readFileSync(file, 'utf8');
    assert.equal(text, placed(text, place, table), `${place.file}: run node web/print-questions.js update`);
  }
});

test('the Japanese tables word every question in Japanese, and no line breaks before a closing mark', async () => {
  const { markdown, man, manLines } = require('../../web/print-questions.js');
  const table = await loaded;
  const rows = markdown(table, 'ja').trimEnd().split('\n').slice(2);
  assert.equal(rows.length, table.length);
  rows.forEach((row, i) => {
    assert.ok(row.startsWith(`| ${i + 1} | \`${table[i].id}\` |`), row);
    assert.ok(row.includes(`| ${words.name(table[i].id, 'ja')} — ${words.what(table[i].id, 'ja')} |`), row);
  });
  // A break point (\:) between any two Japanese characters but before
  // 、。）」： and after （「〜, in either page.
  assert.deepEqual(manLines('返答：数（0〜632、8 の倍数）。空なら 0。', true),
                   ['返\\:答：\\:数\\:（0〜632、\\:8 の\\:倍\\:数）。\\:空\\:な\\:ら 0。']);
  assert.deepEqual(manLines('（８の倍数だよ）'), ['\\[uFF08]\\[uFF18]\\:\\[u306E]\\:\\[u500D]\\:' +
                                                   '\\[u6570]\\:\\[u3060]\\:\\[u3088]\\[uFF09]']);
  assert.doesNotMatch(man(table, 'ja'), /\\:[、。）」]|[（「]\\:/);
  assert.doesNotMatch(man(table, 'en'), /\\:\\\[u(3001|3002|FF09|300D)\]|\\\[u(FF08|300C)\]\\:/);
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
