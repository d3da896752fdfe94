// korvex-web.js, the page's module (build/web/korvex-web.js), against the
// Linux build (build/default/korvex): each scene runs on a fresh instance
// from answers and files given as bytes, and its console bytes, exit code
// and files must be those of the native run in a folder holding the same
// files. A run whose answers stop early must stop waiting at the next
// question, with the native console up to there; a second instance must not
// remember the first run.
//
//   node --test tests/web/     (after the web and default builds)
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const { runNative, firstDifference, nameBytes } = require('./native.js');

const root = path.join(__dirname, '..', '..');
const createKorvex = require(path.join(root, 'build', 'web', 'korvex-web.js'));
const data = (name) => new Uint8Array(fs.readFileSync(path.join(root, 'tests', 'data', name)));
const bytes = (text) => new Uint8Array(Buffer.from(text, 'latin1'));

// The module's run, its files as {name: bytes} by byte-string names.
function runWeb(korvex, args, answers, files, atEnd) {
  const run = korvex.runDialogue({
    args: args.map((word) => new Uint8Array(nameBytes(word))),
    answers,
    files: Object.keys(files).map((name) => ({ name: new Uint8Array(nameBytes(name)), bytes: files[name] })),
    atEnd,
  });
  const folder = {};
  for (const file of run.files) folder[Buffer.from(file.name).toString('latin1')] = file.bytes;
  return Object.assign(run, { files: folder });
}

// The module's run gives the native run's bytes: exit code, console, every
// file and standard error (a fatal end names the file and the reason there,
// as the native one does).
function assertSameRun(web, native) {
  assert.ok(!web.waiting, 'the module run waits for an answer');
  assert.equal(web.exitCode, native.exitCode);
  assert.equal(firstDifference(web.console, native.console), -1, 'console bytes differ from this byte');
  assert.deepEqual(Object.keys(web.files).sort(), Object.keys(native.files).sort());
  for (const name of Object.keys(native.files)) {
    assert.equal(firstDifference(web.files[name], native.files[name]), -1, `${name} differs from this byte`);
  }
  assert.equal(firstDifference(web.errors, native.errors), -1, 'standard error differs from this byte');
}

const scenes = [
  { name: 'default scene', args: ['SCENE1'], answers: data('default.replies'), files: {} },
  { name: 'clipped scene and its coordinate file', args: ['SCENE3'],
    answers: data('clipped.replies'), files: { 'clipped.zh': data('clipped.zh') } },
  { name: 'name typed, cp932 bytes in a reply', args: [],
    answers: bytes('SCENE7\nBACK\x95\x5c.MU\n%d%s\x83\x5c.MU\r\n'), files: {} },
  { name: 'missing coordinate file, exit 2', args: ['SCENE9'],
    answers: bytes('\n\n\n\n\n\n\n\n\nN\nNOTHERE\n'), files: {} },
  { name: 'two pairs, exit 4', args: ['SCENE11'],
    answers: bytes('\n\n\n\n\n\n\n\n\nN\nTWO\n'), files: { 'TWO.zh': bytes('0 0\n8 8\n16\n') } },
  { name: 'input ends at a refused default, exit 5', args: ['SCENE14'],
    answers: bytes('\n\n320\n'), files: {} },
  // Names in cp932 (日本語 and 経路), as a Japanese machine gives them.
  { name: 'script name in cp932 bytes', args: ['\x93\xfa\x96\x7b\x8c\xea'],
    answers: data('default.replies'), files: {} },
  { name: 'coordinate file named in cp932, typed', args: ['SCENE15'],
    answers: bytes('\n\n\n\n\n\n\n\n\nN\n\x8c\x6f\x98\x48\n'),
    files: { '\x8c\x6f\x98\x48.zh': data('clipped.zh') } },
  { name: 'a file of the folder replaced by the script', args: ['SCENE16'],
    answers: data('default.replies'), files: { 'SCENE16.mml': bytes('an earlier script\r\n') } },
  { name: 'an early end leaves a file of the folder as it was', args: ['SCENE17'],
    answers: bytes('\n\n\n\n\n\n\n\n\nN\nNOTHERE\n'),
    files: { 'SCENE17.mml': bytes('an earlier script\r\n') } },
];

for (const scene of scenes) {
  test(`the module gives korvex's bytes: ${scene.name}`, async () => {
    const web = runWeb(await createKorvex(), scene.args, scene.answers, scene.files, 'eof');
    assertSameRun(web, runNative(scene.args, scene.answers, scene.files));
  });
}

test('answers that run out leave the run waiting at the next question', async () => {
  // The answers stop after the region's first reply: the run waits at the
  // second, and the console is the native one up to that prompt.
  const answers = bytes('BACK.MU\nPARTS.MU\n\n');
  const web = runWeb(await createKorvex(), ['SCENE1'], answers, {}, 'wait');
  const native = runNative(['SCENE1'], answers, {});
  assert.ok(web.waiting);
  assert.equal(web.exitCode, null);
  assert.ok(Buffer.from(web.console).toString('latin1').endsWith('->'), 'the console ends in a prompt');
  assert.equal(firstDifference(web.console, native.console.subarray(0, web.console.length)), -1,
               'the console is the beginning of the native one');
  // The script's buffer is written out: what it holds is the beginning of
  // the complete script.
  const script = web.files['SCENE1.mml'];
  assert.ok(script && script.length > 0, 'a script is written');
  assert.equal(firstDifference(script, native.files['SCENE1.mml'].subarray(0, script.length)), -1,
               'the script is the beginning of the native one');
});

test('each answer is asked for where its question ends', async () => {
  // run.asked: each answer line is asked for where the console stands when
  // a run given only the lines before it waits at the next question.
  const lines = Buffer.from(data('default.replies')).toString('latin1').split('\n').slice(0, -1);
  const whole = runWeb(await createKorvex(), ['SCENE1'], data('default.replies'), {}, 'wait');
  assert.equal(whole.asked.length, lines.length);
  for (let n = 0; n < lines.length; n++) {
    const before = bytes(lines.slice(0, n).map((line) => line + '\n').join(''));
    const waiting = runWeb(await createKorvex(), ['SCENE1'], before, {}, 'wait');
    assert.ok(waiting.waiting, `answer ${n + 1}`);
    assert.equal(waiting.console.length, whole.asked[n], `answer ${n + 1}`);
  }
});

test('an instance takes one run, and a new one remembers nothing of the first', async () => {
  const first = await createKorvex();
  runWeb(first, ['SCENE3'], data('clipped.replies'), { 'clipped.zh': data('clipped.zh') }, 'eof');
  assert.throws(() => runWeb(first, ['SCENE1'], data('default.replies'), {}, 'wait'));
  const web = runWeb(await createKorvex(), ['SCENE1'], data('default.replies'), {}, 'eof');
  assertSameRun(web, runNative(['SCENE1'], data('default.replies'), {}));
});
