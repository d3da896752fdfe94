// The check's findings in the page's words (web/check-words.js): records
// taken from the page's player (build/web/korvex-pages.js) on scripts of
// korvex (build/default/korvex) answered badly and on hand-broken ones, worded
// in English exactly as korvex-preview --check (build/default/korvex-preview)
// prints the same scripts, and in Japanese with every fact of the English and
// no English words.
//
//   node --test tests/web/     (after the web and default builds)
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

const cp932 = require('../../web/cp932.js');
const checkWords = require('../../web/check-words.js');

const root = path.join(__dirname, '..', '..');
const createKorvexPages = require(path.join(root, 'build', 'web', 'korvex-pages.js'));
const native = (program) => path.join(root, 'build', 'default', program);

const encoded = (text) => {
  const { bytes, bad } = cp932.encode(text);
  assert.equal(bad, undefined);
  return bytes;
};
const script = (lines) => encoded(lines.map((line) => line + '\r\n').join(''));

// korvex's default script, and the same with lines replaced: {number: line}
// or {number: [lines]} in place of that one.
const defaultLines = fs.readFileSync(path.join(root, 'tests', 'data', 'default.mml.txt'), 'utf8').split('\n').slice(0, -1);
function edited(changes) {
  const lines = [...defaultLines];
  for (const number of Object.keys(changes).map(Number).sort((a, b) => b - a)) {
    lines.splice(number - 1, 1, ...[].concat(changes[number]));
  }
  return script(lines);
}

const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'korvex-check-words-'));
test.after(() => fs.rmSync(folder, { recursive: true, force: true }));

// The script korvex writes for these replies.
function korvexScript(name, replies) {
  const dir = fs.mkdtempSync(path.join(folder, 'run-'));
  const run = spawnSync(native('korvex'), [name], { cwd: dir, input: encoded(replies.map((r) => r + '\n').join('')) });
  assert.equal(run.status, 0, `korvex ${name}`);
  return new Uint8Array(fs.readFileSync(path.join(dir, name + '.mml')));
}

// Replies up to the save areas, then the save areas typed in.
const opening = (background = 'BACK.MU', pieces = 'PARTS.MU') => [background, pieces, '', '', '', '', '', ''];
const typedSaves = (x1, y1, x2, y2) => ['N', String(x1), String(y1), String(x2), String(y2)];
const broken = [
  'G:Circle(1,2,3);', 'G:display(1);', 'G:Transfer(1,0,0,319,199,2,320);', 'G:Display(0,1);',
  'G:Active(1,2);', 'G:Mu(X);;', 'G:Transfer(1,0,0,31x,199,2,320,200);', 'G:Display( 1);', 'G:Display(１);',
  'G:Transfer(1,40000,0,319,199,2,320,200);', 'G:Transfer(3,0,0,7,1,0,0,0);', 'G:Transfer(2,0,0,7,1,-1,0,0);',
  'G:Transfer(2,0,0,7,1,0,0,0,63);', 'G:Display(2);', 'G:Active(3);', 'G:Graphic-switch(0);', 'G:Display;',
  'G:', 'G:円(1);', 'R8', ' ',
];

const scripts = {
  // korvex's own scripts, badly answered: both save areas in one place, one
  // reaching off page 2, Japanese image names, a per-step command without
  // its P: and one that is no command at all.
  'SAME.mml': () => korvexScript('SAME', [...opening(), ...typedSaves(320, 0, 320, 0), ...Array(8).fill('')]),
  'OFF.mml': () => korvexScript('OFF', [...opening(), ...typedSaves(632, 398, 320, 0), ...Array(8).fill('')]),
  'NAMES.mml': () => korvexScript('NAMES', [...opening('背景.MU', 'パーツ.MU'), ...typedSaves(632, 398, 320, 0),
    ...Array(7).fill(''), 'R8']),
  'STEP.mml': () => korvexScript('STEP', [...opening(), ...Array(8).fill(''), 'G:Circle(1);']),
  'CLEAN.mml': () => korvexScript('CLEAN', [...opening(), ...Array(8).fill('')]),
  // Hand-broken.
  'broken.mml': () => edited({ 25: broken }),
  'empty-rectangle.mml': () => edited({ 39: 'G:Transfer(2,639,200,320,399,1,0,0);' }),
  'reads-off.mml': () => edited({ 39: 'G:Transfer(2,320,200,639,399,1,0,-5);', 40: 'G:Transfer(1,-8,0,7,10,2,0,0);' }),
  'shared-name.mml': () => edited({ 8: 'G:Mu(背景.MU);', 18: 'G:Mu(背景.MU);', 28: 'G:Transfer(2,0,0,319,199,1,0,0);' }),
  'no-names.mml': () => edited({ 8: 'G:Mu();', 18: 'G:Mu();', 28: 'G:Transfer(2,0,0,319,199,1,0,0);' }),
  'closing-left-out.mml': () => edited({ 88: 'C:;', 94: 'C:;' }),
  'empty-pages.mml': () => script(['G:Transfer(2,0,0,7,7,1,8,8);', 'G:Transfer(1,0,0,7,7,0,0,0);',
    'G:Transfer(2,0,0,7,7,0,0,0);', 'G:Display(1);']),
  'unlisted.mml': () => edited({ 25: [...Array(100).fill('G:Circle(1);'), 'R8', 'G:Circle(1);', 'G:Circle(1);'] }),
  'one-unlisted.mml': () => edited({ 25: Array(101).fill('G:Circle(1);') }),
  'warnings-unlisted.mml': () => edited({ 25: [...Array(100).fill('G:Circle(1);'), 'R8', 'R8'] }),
  'too-much.mml': () => script(['G:Display(0);', ...Array(16400).fill('G:Transfer(1,0,0,639,399,0,0,0);')]),
};

// korvex-preview's report: standard output, then standard error without
// its "korvex-preview: ", a line each, as text.
function previewLines(name, bytes) {
  const dir = fs.mkdtempSync(path.join(folder, 'check-'));
  fs.writeFileSync(path.join(dir, name), bytes);
  const run = spawnSync(native('korvex-preview'), ['--check', name], { cwd: dir, maxBuffer: 64 << 20 });
  const text = cp932.decode(new Uint8Array(run.stdout)) + cp932.decode(new Uint8Array(run.stderr)).replace(/^korvex-preview: /, '');
  return text.split('\n').filter((line) => line !== '');
}

let pages = null;
async function records(bytes) {
  if (pages === null) pages = await createKorvexPages();
  const m = pages;
  const at = m._player_memory(bytes.length);
  m.HEAPU8.set(bytes, at);
  m._player_load(at, bytes.length);
  m._free(at);
  const found = m._player_check();
  let end = found;
  while (m.HEAPU8[end] !== 0) ++end;
  return JSON.parse(new TextDecoder().decode(m.HEAPU8.subarray(found, end)));
}

// Every record of every script, made once.
const all = (async () => {
  const found = [];
  for (const [name, make] of Object.entries(scripts)) {
    const bytes = make();
    found.push({ name, bytes, records: await records(bytes) });
  }
  return found;
})();

// What a record is about, for the count of what the scripts cover.
const topic = (r) => (r.reason === undefined ? r.kind : `${r.kind} ${r.reason}`);

test('every finding in English is korvex-preview\'s line for the same script', async () => {
  for (const { name, bytes, records: found } of await all) {
    const ours = found.map((r) => `${name}${r.line === 0 ? '' : `:${r.line}`}: ` +
      (r.severity === 'warning' ? 'warning: ' : '') + checkWords.words(r, 'en'));
    assert.deepEqual(ours, previewLines(name, bytes), name);
  }
});

test('a long command or argument is quoted cut, between characters; a short one whole, as korvex-preview quotes it', async () => {
  const long = 'A'.repeat(4 << 20);
  const rows = [
    // [the script's line, what of it korvex-preview quotes, the page's quote]
    [`G:${long}`, long, `${'A'.repeat(256)}…`],
    [`G:A${'円'.repeat(200)}`, `A${'円'.repeat(200)}`, `A${'円'.repeat(127)}…`],
    [`G:Display(${'x'.repeat(1000)});`, 'x'.repeat(1000), `${'x'.repeat(256)}…`],
    [`G:${'B'.repeat(256)}`, 'B'.repeat(256), 'B'.repeat(256)],
  ];
  for (const [line, quoted, shown] of rows) {
    const bytes = script([line]);
    const found = await records(bytes);
    // Bounded whatever the line's length: the quote, not the line.
    assert.ok(JSON.stringify(found).length < 8192, line.slice(0, 20));
    const ours = found.map((r) => `long.mml${r.line === 0 ? '' : `:${r.line}`}: ` +
      (r.severity === 'warning' ? 'warning: ' : '') + checkWords.words(r, 'en'));
    const theirs = previewLines('long.mml', bytes).map((said) => said.replace(quoted, shown));
    assert.deepEqual(ours, theirs, line.slice(0, 20));
    assert.ok(checkWords.words(found[0], 'ja').includes(shown), line.slice(0, 20));
  }
});

test('the scripts hold every kind of finding a script can bring', async () => {
  const met = new Set((await all).flatMap(({ records: found }) => found.map(topic)));
  const en = checkWords.languages.en;
  const known = [
    ...Object.keys(en.kinds).filter((kind) => kind !== 'unparsed'),
    ...Object.keys(en.reasons).map((reason) => `unparsed ${reason}`),
    ...Object.keys(en.faults).map((reason) => `fault ${reason}`),
  ];
  // No line of a script parses into these: korvex-preview never says them.
  const unreachable = ['unparsed not-a-script-line', 'fault not-displayable', 'fault no-page', 'fault no-pages'];
  assert.deepEqual(known.filter((what) => !met.has(what) && !unreachable.includes(what)), []);
  assert.deepEqual([...met].filter((what) => !known.includes(what)), [], 'kinds check-words does not know');
});

test('the findings no script brings are worded as the pages word them', () => {
  const fault = (reason, page, to = 0) => ({ kind: 'fault', severity: 'problem', line: 3, reason, page, to, rectangle: [0, 0, 0, 0] });
  const rows = [
    [fault('not-displayable', 2), 'page 2 cannot be displayed', '画面 2 は表示できません'],
    [fault('no-page', 3), 'there is no page 3', '画面 3 はありません'],
    [fault('no-pages', -1, 0), 'a transfer between pages -1 and 0, which do not both exist',
      '画面 -1 から画面 0 への転送ですが、どちらかの画面がありません'],
    [{ kind: 'unparsed', severity: 'problem', line: 3, reason: 'not-a-script-line', command: [] },
      'not a script line: it begins with neither C:, G:, P: nor p:; the line is skipped',
      'C:、G:、P:、p: のどれでも始まらない行です。この行は読み飛ばしました'],
  ];
  for (const [record, english, japanese] of rows) {
    assert.equal(checkWords.words(record, 'en'), english);
    assert.equal(checkWords.words(record, 'ja'), japanese);
  }
});

// The Japanese less what may stay as written: the record's names, commands
// and arguments, and the script's own words (G:Transfer, P:R8;, C:).
function withoutNames(text, r) {
  const names = [r.shows, r.bare].filter(Boolean).map((o) => cp932.decode(Uint8Array.from(o.name)));
  if (r.command) names.push(`G:${cp932.decode(Uint8Array.from(r.command))}`);
  if (r.field) names.push(cp932.decode(Uint8Array.from(r.field)));
  for (const name of names.filter((n) => n !== '')) text = text.split(name).join('');
  return text.replace(/G:[A-Za-z-]+(\([0-9]\))?/g, '').replace(/P:R8;/g, '').replace(/[CGPp]:/g, '');
}

const numbers = (text) => (text.match(/-?[0-9]+/g) || []).sort();

test('every finding in Japanese has no English word and every number of the English', async () => {
  for (const { name, records: found } of await all) {
    for (const r of found) {
      const japanese = checkWords.words(r, 'ja');
      const english = checkWords.words(r, 'en');
      assert.doesNotMatch(withoutNames(japanese, r), /[A-Za-z]/, `${name}: ${japanese}`);
      // The numbers of the names stay with the names; the rest are the facts.
      const facts = (text) => numbers(withoutNames(text, r));
      const missing = [...facts(english)];
      for (const n of facts(japanese)) {
        const at = missing.indexOf(n);
        if (at >= 0) missing.splice(at, 1);
      }
      assert.deepEqual(missing, [], `${name}: ${japanese}\n${english}`);
    }
  }
});

test('a finding is listed after its line, a warning marked, in either language', () => {
  const warning = { kind: 'passed-over', severity: 'warning', line: 7 };
  assert.equal(checkWords.finding(warning, 'en'),
    'line 7: warning: passed over: not a C:, G:, P: or p: line (a rest before every step needs its P:, as in P:R8;)');
  assert.equal(checkWords.finding(warning, 'ja'),
    '7 行目: 警告: C:、G:、P:、p: のどれでも始まらない行なので、読み飛ばしました（転送ごとの休符にも P:R8; のように P: が要ります）');
  const whole = { kind: 'pages-bare', severity: 'summary', line: 0 };
  assert.equal(checkWords.finding(whole, 'en'), 'after the last line, pages 0 and 1 show their bare background');
  assert.equal(checkWords.finding(whole, 'ja'), '最後の行の後、画面 0 と 1 はどちらも元の背景に戻っています');
});
