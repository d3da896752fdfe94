// check-module.js -- korvex-web.js, the page's module, against the Linux
// build: each scene runs on a fresh instance from answers and files given as
// bytes, and its console bytes, exit code and files must be those of the
// native run in a folder holding the same files. A run whose answers stop
// early must stop waiting at the next question, with the native console up
// to there; a second instance must not remember the first run.
//
//   node web/check-module.js build/web/korvex-web.js build/default/korvex tests/data
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

const [modulePath, nativeBin, dataDir] = process.argv.slice(2).map((arg) => path.resolve(arg));
const createKorvex = require(modulePath);
const data = (name) => new Uint8Array(fs.readFileSync(path.join(dataDir, name)));
const bytes = (text) => new Uint8Array(Buffer.from(text, 'latin1'));

// Names are byte strings here (one character a byte), as the files are
// named on the disk and in the module's folder alike.
const nameBytes = (name) => Buffer.from(name, 'latin1');

// The native run in a fresh folder holding `files` ({name: bytes}); its
// folder afterwards, less the files given and left as they were.
function runNative(args, answers, files) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'korvex-native-'));
  const inDir = (name) => Buffer.concat([Buffer.from(dir + '/'), nameBytes(name)]);
  try {
    for (const name of Object.keys(files)) fs.writeFileSync(inDir(name), files[name]);
    // Node hands a program its words as UTF-8; the shell's printf makes any
    // bytes of them.
    const octal = (word) => [...nameBytes(word)].map((byte) => '\\' + byte.toString(8).padStart(3, '0')).join('');
    const words = args.map((word) => `"$(printf '${octal(word)}')"`).join(' ');
    const run = spawnSync('/bin/sh', ['-c', `exec "$0" ${words}`, nativeBin],
                          { cwd: dir, input: answers });
    const folder = {};
    for (const name of fs.readdirSync(dir, { encoding: 'latin1' })) {
      const bytes = new Uint8Array(fs.readFileSync(inDir(name)));
      if (files[name] && firstDifference(bytes, files[name]) < 0) continue;
      folder[name] = bytes;
    }
    return { exitCode: run.status, console: new Uint8Array(run.stdout),
             errors: new Uint8Array(run.stderr), files: folder };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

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

// Where two byte arrays first differ, or -1.
function firstDifference(a, b) {
  const length = Math.min(a.length, b.length);
  for (let i = 0; i < length; i++) if (a[i] !== b[i]) return i;
  return a.length === b.length ? -1 : length;
}

let failed = 0;
let passed = 0;
function check(name, problems) {
  if (problems.length === 0) {
    passed++;
    console.log(`ok   ${name}`);
  } else {
    failed++;
    for (const problem of problems) console.error(`FAIL ${name}: ${problem}`);
  }
}

function sameRun(web, native) {
  const problems = [];
  if (web.waiting) problems.push('the module run waits for an answer');
  if (web.exitCode !== native.exitCode) problems.push(`exit code ${web.exitCode}, native ${native.exitCode}`);
  const at = firstDifference(web.console, native.console);
  if (at >= 0) problems.push(`console bytes differ from byte ${at}`);
  const names = Object.keys(native.files).sort();
  if (JSON.stringify(Object.keys(web.files).sort()) !== JSON.stringify(names)) {
    problems.push(`files ${Object.keys(web.files).sort()}, native ${names}`);
  }
  for (const name of names) {
    if (web.files[name] && firstDifference(web.files[name], native.files[name]) >= 0) {
      problems.push(`${name} differs from byte ${firstDifference(web.files[name], native.files[name])}`);
    }
  }
  // A fatal end names the file and the reason there, as the native one does.
  if (firstDifference(web.errors, native.errors) >= 0) problems.push('standard error differs');
  return problems;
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

(async () => {
  for (const scene of scenes) {
    const korvex = await createKorvex();
    const web = runWeb(korvex, scene.args, scene.answers, scene.files, 'eof');
    check(scene.name, sameRun(web, runNative(scene.args, scene.answers, scene.files)));
  }

  // The answers stop after the region's first reply: the run waits at the
  // second, and the console is the native one up to that prompt.
  {
    const answers = bytes('BACK.MU\nPARTS.MU\n\n');
    const korvex = await createKorvex();
    const web = runWeb(korvex, ['SCENE1'], answers, {}, 'wait');
    const native = runNative(['SCENE1'], answers, {});
    const problems = [];
    if (!web.waiting || web.exitCode !== null) problems.push(`waiting ${web.waiting}, exit code ${web.exitCode}`);
    const shown = Buffer.from(web.console).toString('latin1');
    if (!shown.endsWith('->')) problems.push(`the console ends in ${JSON.stringify(shown.slice(-20))}, not a prompt`);
    if (firstDifference(web.console, native.console.subarray(0, web.console.length)) >= 0) {
      problems.push('the console is not the beginning of the native one');
    }
    // The script's buffer is written out: what it holds is the beginning of
    // the complete script.
    const script = web.files['SCENE1.mml'];
    if (!script || script.length === 0 ||
        firstDifference(script, native.files['SCENE1.mml'].subarray(0, script.length)) >= 0) {
      problems.push('the script is not a beginning of the native one');
    }
    check('answers run out: the run waits at the next question', problems);
  }

  // run.asked: each answer line is asked for where the console stands when a
  // run given only the lines before it waits at the next question.
  {
    const lines = Buffer.from(data('default.replies')).toString('latin1').split('\n').slice(0, -1);
    const korvex = await createKorvex();
    const whole = runWeb(korvex, ['SCENE1'], data('default.replies'), {}, 'wait');
    const problems = [];
    if (whole.asked.length !== lines.length) problems.push(`${whole.asked.length} answers asked for, not ${lines.length}`);
    for (let n = 0; n < lines.length; n++) {
      const before = bytes(lines.slice(0, n).map((line) => line + '\n').join(''));
      const waiting = runWeb(await createKorvex(), ['SCENE1'], before, {}, 'wait');
      if (!waiting.waiting || waiting.console.length !== whole.asked[n]) {
        problems.push(`answer ${n + 1} asked for at byte ${whole.asked[n]}, the run waits at ${waiting.console.length}`);
      }
    }
    check('each answer asked for where its question ends', problems);
  }

  // A fresh instance after a run with other answers gives the default scene.
  {
    const first = await createKorvex();
    runWeb(first, ['SCENE3'], data('clipped.replies'), { 'clipped.zh': data('clipped.zh') }, 'eof');
    const problems = [];
    try {
      runWeb(first, ['SCENE1'], data('default.replies'), {}, 'wait');
      problems.push('a second run on one instance was taken');
    } catch (e) { /* refused, as it must be */ }
    const second = await createKorvex();
    const web = runWeb(second, ['SCENE1'], data('default.replies'), {}, 'eof');
    problems.push(...sameRun(web, runNative(['SCENE1'], data('default.replies'), {})));
    check('a new instance a run', problems);
  }

  console.log(`web module: ${passed} passed, ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
})();
