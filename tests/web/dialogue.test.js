// The answers and their merging (web/dialogue.js), against a small stand-in
// dialogue whose questions are known: which answer goes back to which
// question after an edit (known again by scene.js, by the question's id
// and piece number), what waits and what is set aside, and which piece of
// a run's transcript differs from the last; the reading of an answers
// file, the script's name and the name a download takes. What needs
// korvex's rules has them from the web build (build/web/korvex-web.js).
//
//   node --test tests/web/
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const dialogue = require('../../web/dialogue.js');
const scene = require('../../web/scene.js');
const cp932 = require('../../web/cp932.js');
const rules = require('../../web/rules.js');
const { withRules } = require('./modules.js');

test.before(withRules);

const bytes = (text) => new Uint8Array(Buffer.from(text, 'latin1'));
const textOf = (list) => list.map((b) => Buffer.from(b).toString('latin1'));

// A dialogue shaped like korvex's: a count, one question a piece after the
// first (numbered, as korvex numbers them), a yes/no for the straight line,
// then either its division count or a file name, then a last text question.
// Each question is a line of its own before the reply is read, as at the
// console, and told in a record as korvex tells it; the run waits when the
// answers run out.
function standIn(answers) {
  let console = 'banner\r\n';
  const asked = [];
  const events = [];
  let n = 0;
  const ask = (id, question, piece) => {
    console += question;
    events.push(Object.assign({ type: 'asked', id, kind: 'text' }, piece ? { piece } : {}));
    if (n >= answers.length) throw { waiting: true };
    asked.push(console.length);
    const reply = Buffer.from(answers[n++]).toString('latin1');
    events.push(Object.assign({ type: 'taken', id, text: [] }, piece ? { piece } : {}));
    return reply;
  };
  try {
    const count = Number(ask('count', 'How many pieces? [1] ->') || '1');
    for (let k = 2; k <= count; ++k) ask('piece', `Piece ${k} at X? [${8 * k}] ->`, k);
    if (/^[Nn]/.test(ask('straight', '\r\nStraight line? (Y/N)\r\n'))) ask('file', 'Coordinate file ->');
    else ask('divisions', 'Divisions? [10] ->');
    ask('command', 'Step command ->');
  } catch (e) {
    if (!e.waiting) throw e;
    return { waiting: true, exitCode: null, console: bytes(console), asked, errors: bytes(''), events };
  }
  return { waiting: false, exitCode: 0, console: bytes(console), asked, errors: bytes(''), events };
}

async function settled(answers) {
  const state = dialogue.create();
  state.answers = answers.map(bytes);
  const run = await dialogue.resolve(state, async (list) => standIn(list));
  return { state, run };
}

// Answer n edited to `to`, the later ones pending, and the dialogue run again.
async function edited(answers, n, to) {
  const { state, run } = await settled(answers);
  dialogue.pendFrom(state, run, n + 1);
  state.answers[n] = bytes(to);
  const after = await dialogue.resolve(state, async (list) => standIn(list));
  return { state, run: after };
}

test('answers in order are taken as they come', async () => {
  const { state, run } = await settled(['2', '16', '', '5', 'P:R8;']);
  assert.equal(run.exitCode, 0);
  assert.equal(run.asked.length, 5);
  assert.deepEqual(textOf(state.answers), ['2', '16', '', '5', 'P:R8;']);
  assert.deepEqual(state.pending, []);
});

test('an edit that brings a new question waits there and keeps the later answers', async () => {
  // A third piece: its question is new; the second piece's answer still
  // fits its own question, and what follows waits for the new one.
  const { state, run } = await edited(['2', '16', '', '5', 'P:R8;'], 0, '3');
  assert.equal(run.waiting, true);
  assert.deepEqual(textOf(state.answers), ['3', '16']);
  assert.equal(scene.waiting(run).key, 'piece#3');
  assert.deepEqual(textOf(state.pending.map((p) => p.bytes)), ['', '5', 'P:R8;']);
  // Answered, and the rest go back to their questions.
  state.answers.push(bytes('24'));
  const after = await dialogue.resolve(state, async (list) => standIn(list));
  assert.equal(after.exitCode, 0);
  assert.deepEqual(textOf(state.answers), ['3', '16', '24', '', '5', 'P:R8;']);
});

test('answers whose questions no longer come are set aside', async () => {
  const { state, run } = await edited(['3', '16', '24', '', '5', 'P:R8;'], 0, '1');
  assert.equal(run.exitCode, 0);
  assert.deepEqual(textOf(state.answers), ['1', '', '5', 'P:R8;']);
  assert.deepEqual(textOf(state.setAside.map((p) => p.bytes)), ['16', '24']);
  assert.deepEqual([state.setAside[0].id, state.setAside[0].piece], ['piece', 2]);
});

test('a No to the straight line waits at the file name, then sets the division count aside', async () => {
  const { state, run } = await edited(['1', '', '5', 'P:R8;'], 1, 'N');
  assert.equal(run.waiting, true);
  assert.equal(scene.waiting(run).id, 'file');
  state.answers.push(bytes('ROUTE'));
  const after = await dialogue.resolve(state, async (list) => standIn(list));
  assert.equal(after.exitCode, 0);
  assert.deepEqual(textOf(state.answers), ['1', 'N', 'ROUTE', 'P:R8;']);
  assert.deepEqual(textOf(state.setAside.map((p) => p.bytes)), ['5']);
});

test('the first piece of a transcript that differs from the last one', () => {
  // Pieces: 2n the console before answer n, 2n + 1 answer n; then the
  // console after the last answer, then the error stream.
  const run = (console, asked, errors = '') => ({ console: bytes(console), asked, errors: bytes(errors) });
  const change = (last, now) => dialogue.firstChange(
    last === null ? null : dialogue.transcript(last[0], last[1].map(bytes)), now[0], now[1].map(bytes));
  const two = [run('A? ->B? ->C?', [5, 10]), ['1', '2']];
  const cases = [
    [null, two, 0],
    [two, [run('A? ->B? ->C?', [5, 10]), ['1', '2']], Infinity],
    // A reply taken: the question the last run waited at stays.
    [two, [run('A? ->B? ->C?D?', [5, 10, 12]), ['1', '2', '3']], 5],
    [two, [run('A? ->B? ->C?', [5, 10]), ['1', '9']], 3],
    // Another question before an answer, another end, another error.
    [two, [run('A? ->X? ->C?', [5, 10]), ['1', '2']], 2],
    [two, [run('A? ->B? ->E?', [5, 10]), ['1', '2']], 4],
    [two, [run('A? ->B? ->C?', [5, 10], 'no file'), ['1', '2']], 5],
    // Fewer answers read: the console after the last one.
    [two, [run('A? ->B?', [5]), ['1', '2']], 2],
  ];
  for (const [last, now, wanted] of cases) assert.equal(change(last, now), wanted, JSON.stringify(now));
});

test('an answers file is read as the console reads it', () => {
  const table = [
    ['lines, CR LF', 'A\r\nB\r\n', ['A', 'B'], false],
    ['a CR in the middle disappears', '1\r2\n', ['12'], false],
    ['a last line without its line end', 'A\nB', ['A', 'B'], false],
    ['empty lines are answers', '\n\nC\n', ['', '', 'C'], false],
    ['a Ctrl-Z ends the input there', 'A\nB\x1aC\nD\n', ['A', 'B'], true],
  ];
  for (const [name, file, answers, ended] of table) {
    const read = dialogue.readAnswersFile(bytes(file));
    assert.deepEqual(textOf(read.answers), answers, name);
    assert.equal(read.ended, ended, name);
  }
});

test('the answers go to korvex one a line', () => {
  assert.deepEqual([...dialogue.joinedAnswers([bytes('A'), bytes(''), bytes('BC')])],
                   [...bytes('A\n\nBC\n')]);
});

test('what korvex will make of a reply is said before it is sent', () => {
  const warn = (kind, typed) => dialogue.replyWarning(kind, typed, cp932.encode(typed).bytes);
  assert.deepEqual(warn('number', '１６'), { key: 'fullWidthDigits', value: 0 });
  assert.deepEqual(warn('number', '1６'), { key: 'fullWidthDigits', value: 1 });
  assert.deepEqual(warn('number', '－８'), { key: 'fullWidthDigits', value: 0 });
  assert.equal(warn('number', '16'), null);
  for (const typed of ['いいえ', 'Ｎ', 'ｎｏ', ' n', 'イイエ', '　いいえ']) assert.deepEqual(warn('yes-no', typed), { key: 'notNo' }, typed);
  for (const typed of ['N', 'no', '', 'Y', 'はい']) assert.equal(warn('yes-no', typed), null, typed);
  assert.equal(warn('text', '１６'), null);
});

test('a script name is one word that cp932 holds, of any length', () => {
  assert.ok(dialogue.checkScriptName('SCENE1').bytes);
  assert.ok(dialogue.checkScriptName('--help').bytes);
  const table = [['', 'nameEmpty'], ['A B', 'nameBlank'], ['A\tB', 'nameBlank'], ['a/b', 'nameFolder'],
                 ['a\\b', 'nameFolder'], ['😀', 'noCp932']];
  for (const [name, why] of table) assert.equal(dialogue.checkScriptName(name).why, why, name);
  assert.equal(dialogue.checkScriptName('A'.repeat(250)).bytes.length, 250);
  assert.deepEqual([...dialogue.checkScriptName('場面').bytes], [0x8f, 0xea, 0x96, 0xca]);
  assert.equal(rules.scriptFileName('場面'), '場面.mml');
  assert.equal(rules.scriptFileName('OUT.TXT'), 'OUT.TXT');
});

test('a name longer than the browser saves a download by is cut, its extension kept', () => {
  const utf8 = (name) => Buffer.byteLength(name, 'utf8');
  // 240 bytes and ".mml" are the most; 250 are cut to 240.
  assert.deepEqual(dialogue.downloadName(`${'A'.repeat(240)}.mml`), { name: `${'A'.repeat(240)}.mml`, shortened: false });
  assert.deepEqual(dialogue.downloadName(`${'A'.repeat(250)}.mml`), { name: `${'A'.repeat(240)}.mml`, shortened: true });
  // A Japanese name of 200 bytes of cp932 is 300 of UTF-8: cut between its
  // characters (3 bytes each), to 80 of them.
  const japanese = dialogue.downloadName(`${'場'.repeat(100)}.mml`);
  assert.deepEqual([japanese.name, japanese.shortened], [`${'場'.repeat(80)}.mml`, true]);
  assert.ok(utf8(japanese.name) <= 244);
  // Without an extension, the whole name is cut; an ending given is kept.
  assert.equal(dialogue.downloadName('B'.repeat(300)).name, 'B'.repeat(244));
  assert.equal(dialogue.downloadName(`${'場'.repeat(100)}-answers.txt`, '-answers.txt').name,
               `${'場'.repeat(77)}-answers.txt`);
});

test('pasted lines are replies, whatever their line ends', () => {
  assert.deepEqual(dialogue.pastedLines('A\r\nB\nC\rD'), ['A', 'B', 'C', 'D']);
  assert.deepEqual(dialogue.pastedLines('A\n\n'), ['A', '']);
  assert.deepEqual(dialogue.pastedLines('A\n'), ['A']);
});

test('a long answers file is read only so far, and the rest counted', () => {
  const file = bytes('A\nB\nC\nD\n');
  assert.deepEqual(dialogue.readAnswersFile(file, 2).rest, 4);
  assert.deepEqual(dialogue.countLines(file.subarray(4)), { ends: 2, ended: false, last: 10 });
  assert.deepEqual(dialogue.countLines(bytes('E\nF')), { ends: 1, ended: false, last: 70 });
  assert.deepEqual(dialogue.countLines(bytes('E\n\x1aF\nG\n')), { ends: 1, ended: true, last: 10 });
});

test('only a file that an answer names goes to the run', () => {
  const folder = new Map([['ROUTE.zh', bytes('1 2')], ['OTHER.zh', bytes('3 4')], ['PLAIN', bytes('5 6')]]);
  const named = (answers) => [...dialogue.filesNamed(answers.map(bytes), folder).keys()];
  assert.deepEqual(named(['BACK.MU', 'ROUTE']), ['ROUTE.zh']);
  assert.deepEqual(named(['ROUTE.zh', 'PLAIN']), ['ROUTE.zh']);
  assert.deepEqual(named(['', 'N']), []);
});

test('runDialogue is asked in the form this korvex-web.js takes', () => {
  let asked = null;
  const written = bytes('script');
  const korvex = {
    runDialogue(options) {
      asked = options;
      const files = [{ name: cp932.encode('S.mml').bytes, bytes: written }];
      return { waiting: false, exitCode: 0, console: bytes(''), asked: [], errors: bytes(''), files };
    },
  };
  const run = dialogue.runKorvex(korvex, {
    name: 'S', answers: [bytes('ROUTE'), bytes('')], files: new Map([['ROUTE.zh', bytes('1 2')]]), atEnd: 'eof',
  });
  assert.equal(run.file('S.mml'), written);
  assert.equal(run.file('T.mml'), undefined);
  assert.deepEqual([...asked.answers], [...bytes('ROUTE\n\n')]);
  assert.equal(asked.atEnd, 'eof');
  assert.deepEqual([...asked.args[0]], [...bytes('S')]);
  assert.deepEqual(asked.files.map((f) => Buffer.from(f.name).toString('latin1')), ['ROUTE.zh']);
});
