// check-scene-module.js -- sceneFromScript() of korvex-web.js, the page's
// module, against the Linux build: for scripts the native korvex writes, the
// module's replies and coordinate file must be native korvex-preview
// --replies' bytes, and the module's own dialogue on them must write the
// script again; for a script changed by hand, the line must be the one the
// native program names, and nothing recovered.
//
//   node web/check-scene-module.js build/web/korvex-web.js build/default/korvex tests/data
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

const [modulePath, nativeBin, dataDir] = process.argv.slice(2).map((arg) => path.resolve(arg));
const preview = path.join(path.dirname(nativeBin), 'korvex-preview');
const createKorvex = require(modulePath);
const data = (name) => new Uint8Array(fs.readFileSync(path.join(dataDir, name)));
const bytes = (text) => new Uint8Array(Buffer.from(text, 'latin1'));
const same = (a, b) => a !== null && b !== null && a.length === b.length && a.every((x, n) => x === b[n]);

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

// korvex writes SCENE.mml from the answers in a fresh folder; then, when
// `edit` changes it, korvex-preview --replies runs there on the result.
function native(answers, files, edit) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'korvex-scene-'));
  try {
    for (const name of Object.keys(files)) fs.writeFileSync(path.join(dir, name), files[name]);
    const korvex = spawnSync(nativeBin, ['SCENE'], { cwd: dir, input: answers });
    if (korvex.status !== 0) throw new Error(`korvex ends with ${korvex.status}`);
    const script = edit(new Uint8Array(fs.readFileSync(path.join(dir, 'SCENE.mml'))));
    fs.writeFileSync(path.join(dir, 'SCENE.mml'), script);
    const run = spawnSync(preview, ['--replies', 'SCENE.mml'], { cwd: dir });
    const read = (name) => (fs.existsSync(path.join(dir, name))
      ? new Uint8Array(fs.readFileSync(path.join(dir, name))) : null);
    return { script, status: run.status, out: run.stdout.toString('latin1'),
             replies: read('SCENE.replies'), coordinates: read('SCENE.zh') };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

const unchanged = (script) => script;
const scenes = [
  { name: 'default scene', answers: data('default.replies'), files: {} },
  { name: 'clipped scene, its points', answers: data('clipped.replies'),
    files: { 'clipped.zh': data('clipped.zh') } },
  // Names and a step command in cp932, as a Japanese machine types them,
  // and two pieces.
  { name: 'cp932 names and step command', files: {},
    answers: bytes('\x94\x77\x8c\x69.MU\n%d%s\x83\x5c.MU\n' + '\n'.repeat(5) + '2\n' + '\n'.repeat(11) + 'P:R8;\x81\x40\x8b\x78\n') },
];

(async () => {
  for (const scene of scenes) {
    const problems = [];
    const want = native(scene.answers, scene.files, unchanged);
    const found = (await createKorvex()).sceneFromScript(want.script, 'SCENE');
    if (want.status !== 0) problems.push(`korvex-preview --replies ends with ${want.status}`);
    if (!found.recovered) problems.push(`not recovered: line ${found.departure.line}`);
    if (found.recovered) {
      if (!same(found.replies, want.replies)) problems.push('the replies differ from the native ones');
      if ((found.coordinates === null) !== (want.coordinates === null) ||
          (found.coordinates !== null && !same(found.coordinates, want.coordinates))) {
        problems.push('the coordinate file differs from the native one');
      }
      // The module's own dialogue on them writes the script again.
      const files = found.coordinates === null ? [] : [{ name: 'SCENE.zh', bytes: found.coordinates }];
      const run = (await createKorvex()).runDialogue({ args: ['AGAIN'], answers: found.replies, files, atEnd: 'eof' });
      const again = run.files.find((file) => Buffer.from(file.name).toString('latin1') === 'AGAIN.mml');
      if (run.exitCode !== 0 || !again || !same(again.bytes, want.script)) {
        problems.push(`the dialogue on them (exit ${run.exitCode}) does not write the script again`);
      }
    }
    check(scene.name, problems);
  }

  {
    // The draw of step 2 a row lower: the native program names its line.
    const edit = (script) => bytes(Buffer.from(script).toString('latin1')
      .replace('G:Transfer(2,0,0,319,199,1,128,79,64);', 'G:Transfer(2,0,0,319,199,1,128,80,64);'));
    const want = native(data('default.replies'), {}, edit);
    const found = (await createKorvex()).sceneFromScript(want.script, 'SCENE');
    const problems = [];
    const line = Number((/^SCENE\.mml:(\d+):/.exec(want.out) || [])[1]);
    if (want.status !== 1 || want.replies !== null) problems.push(`native: exit ${want.status}, replies written`);
    if (found.recovered) problems.push('recovered');
    else {
      if (found.departure.line !== line) problems.push(`line ${found.departure.line}, native ${line}`);
      if (found.departure.kind !== 'text') problems.push(`kind ${found.departure.kind}`);
      const expected = Buffer.from(found.departure.expected).toString('latin1');
      if (expected !== 'G:Transfer(2,0,0,319,199,1,128,79,64);\r\n') problems.push(`expected ${JSON.stringify(expected)}`);
      if (!found.nearest || !(found.nearest.replies instanceof Uint8Array)) problems.push('no nearest answers');
    }
    check('a script changed by hand: the line native korvex-preview names', problems);
  }

  console.log(`scene module: ${passed} passed, ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
})();
