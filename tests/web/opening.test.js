// A script opened in the page (web/opening.js), read as the page's worker
// reads it but in the test's own thread, on the built modules
// (build/web/korvex-web.js and korvex-pages.js), and held to the native
// programs (build/default): korvex writes the scripts, korvex-preview
// --replies names the line where an edited one departs and --check what a
// script that is none, or asks for too much, is. Then the names a script
// takes in the page, and the page's words of a departure.
//
//   node --test tests/web/     (after the web and default builds)
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const { createKorvex, withRules } = require('./modules.js');
const createKorvexPages = require(path.join(__dirname, '..', '..', 'build', 'web', 'korvex-pages.js'));
const opening = require('../../web/opening.js');
const strings = require('../../web/strings.js');
const cp932 = require('../../web/cp932.js');

const root = path.join(__dirname, '..', '..');
const native = (program) => path.join(root, 'build', 'default', program);
const examples = path.join(root, 'examples');
const latin1 = (bytes) => Buffer.from(bytes).toString('latin1');
const bytes = (text) => new Uint8Array(Buffer.from(text, 'latin1'));

// A folder of its own for the native programs, with `files` ({name: bytes}).
function inFolder(files, work) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'korvex-opening-'));
  try {
    for (const name of Object.keys(files)) fs.writeFileSync(path.join(dir, name), files[name]);
    return work(dir);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The script native korvex writes for an example of examples/.
function exampleScript(name) {
  const files = {};
  const zh = path.join(examples, `${name}.zh`);
  if (fs.existsSync(zh)) files[`${name}.zh`] = fs.readFileSync(zh);
  return inFolder(files, (dir) => {
    const run = spawnSync(native('korvex'), [name], { cwd: dir, input: fs.readFileSync(path.join(examples, `${name}.replies`)) });
    assert.equal(run.status, 0, `korvex ${name}`);
    return new Uint8Array(fs.readFileSync(path.join(dir, `${name}.mml`)));
  });
}

// The script native korvex writes for the answers `found` (replies, and
// for a path of points the coordinate file they name, S.zh).
function nativeScript(found) {
  const files = found.coordinates === null ? {} : { 'S.zh': found.coordinates };
  return inFolder(files, (dir) => {
    const run = spawnSync(native('korvex'), ['N'], { cwd: dir, input: found.replies });
    assert.equal(run.status, 0, 'korvex on the nearest answers');
    return new Uint8Array(fs.readFileSync(path.join(dir, 'N.mml')));
  });
}

// korvex-preview with `args` on the script: its exit code and what it says.
function preview(args, script) {
  return inFolder({ 'S.mml': script }, (dir) => {
    const run = spawnSync(native('korvex-preview'), [...args, 'S.mml'], { cwd: dir });
    return { status: run.status, said: run.stdout.toString('latin1') + run.stderr.toString('latin1') };
  });
}

const examiner = opening.examiner();
const examine = (script) => examiner.examine(script, bytes('S'), { createKorvex, createKorvexPages }, () => {});

test('a script korvex wrote comes back whole', async () => {
  for (const name of ['default', 'clipped', 'curve']) {
    const script = exampleScript(name);
    const read = await examine(script);
    assert.equal(read.found.recovered, true, name);
    assert.equal(read.tooMuchWork, null, name);
    // A path of points comes with its coordinate file, a line without.
    assert.equal(read.found.coordinates !== null, name !== 'default', name);
  }
});

test('an edited script departs at the line korvex-preview names, worded from the lines korvex writes', async () => {
  await withRules();
  const script = exampleScript('default');
  const lines = latin1(script).split('\r\n');
  const draw = lines.findIndex((line) => line.startsWith('G:Transfer(2,')) + 1;  // the first step's draw
  const edits = [
    // [what, the edit, the kind, how many of its lines korvex's script for
    // the nearest answers lacks (null: not counted here), whether that
    // scene is offered]
    ['a coordinate changed in one step', (t) => t.replace('G:Transfer(2,0,0,319,199,1,128,79,64);', 'G:Transfer(2,0,0,319,199,1,128,80,64);'), 'text', 1, true],
    ['a block deleted', (t) => t.split('\r\n').filter((line, n) => n < 40 || n >= 48).join('\r\n'), 'text', 0, true],
    ['CR LF turned into LF', (t) => t.replace(/\r\n/g, '\n'), 'line-end', 0, true],
    ['a second script pasted after the first', (t) => t + t, 'goes-on', lines.length - 1, true],
    ['the end cut away', (t) => t.slice(0, t.lastIndexOf('\r\n', t.length - 3) + 2), 'ends-early', 0, true],
    ['its first step\'s draw broken off', (t) => t.split('\r\n').slice(0, draw - 1).join('\r\n') + '\r\nG:Transfer(2,', 'text', null, true],
    ['a line of junk first', (t) => 'G:Display(0);\r\n' + t, 'text', null, true],
    ['a script of another hand', () => 'C:mine;\r\nG:Active(0);\r\nG:Mu(MINE.MU);\r\nG:Display(0);\r\nG:Display(1);\r\n', 'text', null, false],
  ];
  for (const [what, edit, kind, lacks, offered] of edits) {
    const edited = bytes(edit(latin1(script)));
    const read = await examine(edited);
    const { departure } = read.found;
    assert.equal(read.found.recovered, false, what);
    const named = preview(['--replies'], edited);
    assert.equal(named.status, 1, what);
    assert.equal(departure.line, Number(/^S\.mml:(\d+):/.exec(named.said)[1]), what);
    assert.equal(departure.kind, kind, what);
    const shares = read.nearestShares;
    assert.equal(shares.lines, latin1(edited).split(/\r?\n/).length - (/\n$/.test(latin1(edited)) ? 1 : 0), what);
    if (lacks !== null) assert.equal(shares.lines - shares.shared, lacks, what);
    assert.equal(opening.offersNearest(shares), offered, what);
    // The page quotes the line native korvex writes there for the nearest
    // answers, and the one the script has.
    const words = opening.departureWords(departure);
    const shown = (line) => cp932.decode(bytes(line));
    const theirs = shown(latin1(edited).split(/\r?\n/)[departure.line - 1]);
    const nearest = nativeScript(read.found.nearest);
    const at = (line) => shown(latin1(nearest).split('\r\n')[line - 1]);
    const expected = {
      text: ['departsText', [departure.line, at(departure.line), theirs]],
      'line-end': ['departsLineEnd', [departure.line, 'lf']],
      'goes-on': ['departsGoesOn', [departure.line, theirs]],
      'ends-early': ['departsEndsEarly', [departure.line, at(departure.line)]],
    }[kind];
    assert.deepEqual([words.key, words.args], expected, what);
    for (const language of ['ja', 'en']) {
      const said = strings[language][words.key](...words.args);
      assert.ok(said.includes(String(departure.line)), `${what}, ${language}: ${said}`);
    }
  }
});

test('a quoted line: its line end dropped, control bytes shown, cp932 read, a long one cut', () => {
  assert.equal(opening.shownLine(bytes('G:Display(0);\r\n')), 'G:Display(0);');
  assert.equal(opening.shownLine(bytes('P:R8;\x1a\t\n')), 'P:R8;\\x1A\\x09');
  assert.equal(opening.shownLine(bytes('C:\x83\x5c\x83\x74\x83\x67;')), 'C:ソフト;');
  const long = opening.shownLine(bytes('C:' + 'x'.repeat(2000) + '\r\n'));
  assert.equal(long, 'C:' + 'x'.repeat(78) + '…');
  // The departure of a line of 32 MiB comes over cut (scene_from_script.cc).
  assert.equal(opening.departureWords({ line: 1, kind: 'text', expected: bytes('C:;\r\n'), found: bytes('C:;') }).args[2], 'C:;');
});

test('what is no script, or asks for too much, is what korvex-preview --check says it is', async () => {
  const cases = [
    ['NUL bytes', bytes('G:Display(0);\r\n\0\r\n'), { notScript: 'nul-bytes' }, /is not a script: it holds NUL bytes/],
    ['no graphics line', bytes('C:a comment;\r\nP:R8;\r\n'), { notScript: 'no-graphics' }, /is not a script: it has no graphics line/],
  ];
  for (const [what, script, read, said] of cases) {
    assert.deepEqual(await examine(script), read, what);
    const checked = preview(['--check'], script);
    assert.equal(checked.status, 2, what);
    assert.match(checked.said, said, what);
  }
  // Whole-page loads past the work korvex-preview plays: not played, with
  // the check's own record, at the line korvex-preview names.
  const loads = bytes('G:Mu(A.MU);\r\n'.repeat(17000));
  const read = await examine(loads);
  const checked = preview(['--check'], loads);
  const line = Number(/by line (\d+) the script asks for more than (\d+) whole pages/.exec(checked.said)[1]);
  assert.deepEqual(read.tooMuchWork, { kind: 'too-much-work', severity: 'problem', line: 0, lines: line, most: 16384 });
});

test('a script of more lines than the player takes in is neither played nor weighed, and says so', async () => {
  const most = 1 << 20;
  // A line without its line end counts as korvex-preview counts it.
  const ofLines = (count, last = '') => bytes(`G:Display(0);\r\n${'\n'.repeat(count - 1 - (last ? 1 : 0))}${last}`);
  const cases = [
    ['as many as it takes', ofLines(most), null],
    ['as many, the last without its line end', ofLines(most, 'C:;'), null],
    ['one more', ofLines(most + 1), { lines: most + 1, most }],
    ['one more, the last without its line end', ofLines(most + 1, 'C:;'), { lines: most + 1, most }],
  ];
  for (const [what, script, tooMany] of cases) {
    const read = await examine(script);
    assert.deepEqual(read.tooManyLines, tooMany, what);
    assert.equal(read.tooMuchWork, null, what);
    if (tooMany === null) {
      const checked = preview(['--check'], script);
      assert.match(checked.said, new RegExp(`S\\.mml: ${most} lines,`), what);
    }
  }
  // The player takes in as many.
  const pages = await createKorvexPages();
  const script = ofLines(most);
  const at = pages._player_memory(script.length);
  pages.HEAPU8.set(script, at);
  assert.equal(pages._player_load(at, script.length), 2);
  pages._free(at);
  for (const code of ['en', 'ja']) {
    const said = strings[code].tooManyLines('lines.mml', most + 1, most);
    assert.ok(said.includes(String(most + 1)) && said.includes(String(most)) && said.includes('lines.mml'), code);
  }
});

test('the script\'s name and the coordinate file\'s, as korvex names the files', async () => {
  await withRules();
  const cases = [
    // [file, script name, whether korvex writes that very file, the coordinate reply, its file]
    ['SCENE1.mml', 'SCENE1', true, 'SCENE1', 'SCENE1.zh'],
    ['curve.mml', 'curve', true, 'curve', 'curve.zh'],
    ['a.b.mml', 'a.b.mml', true, 'a.b.zh', 'a.b.zh'],
    ['scene.MML', 'scene.MML', true, 'scene', 'scene.zh'],
    ['SCENE', 'SCENE', false, 'SCENE', 'SCENE.zh'],
    ['経路.mml', '経路', true, '経路', '経路.zh'],
    // A script named as its coordinate file would be: the replies name another.
    ['ROUTE.zh', 'ROUTE.zh', true, 'PATH', 'PATH.zh'],
  ];
  for (const [file, name, exact, reply, zh] of cases) {
    assert.deepEqual(opening.scriptName(file), { name, exact }, file);
    assert.deepEqual(opening.coordinateName(file, name.includes('.') ? name : `${name}.mml`), { reply, file: zh }, file);
  }
  // A name that cannot be korvex's word is refused, as the name field refuses it.
  assert.equal(opening.scriptName('my scene.mml').why, 'nameBlank');
  assert.equal(opening.scriptName('café😀.mml').why, 'noCp932');
  assert.ok(cp932.encode('経路').bytes);
});
