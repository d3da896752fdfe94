// sceneFromScript() of korvex-web.js, the page's module, against the Linux
// build: for scripts the native korvex writes, the module's replies and
// coordinate file must be native korvex-preview --replies' bytes, and the
// module's own dialogue on them must write the script again; for a script
// changed by hand, the line must be the one the native program names, and
// nothing recovered; a departing line of 32 MiB comes over cut, its line end
// kept.
//
//   node --test tests/web/     (after the web and default builds)
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const { createKorvex } = require('./modules.js');

const root = path.join(__dirname, '..', '..');
const nativeBin = path.join(root, 'build', 'default', 'korvex');
const preview = path.join(root, 'build', 'default', 'korvex-preview');
const data = (name) => new Uint8Array(fs.readFileSync(path.join(root, 'tests', 'data', name)));
const bytes = (text) => new Uint8Array(Buffer.from(text, 'latin1'));
const latin1 = (array) => Buffer.from(array).toString('latin1');

// korvex writes SCENE.mml from the answers in a fresh folder; then, after
// `edit` changes it, korvex-preview --replies runs there on the result.
function native(answers, files, edit = (script) => script) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'korvex-scene-'));
  try {
    for (const name of Object.keys(files)) fs.writeFileSync(path.join(dir, name), files[name]);
    const korvex = spawnSync(nativeBin, ['SCENE'], { cwd: dir, input: answers });
    assert.equal(korvex.status, 0, 'native korvex');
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

const scenes = [
  { name: 'default scene', answers: data('default.replies'), files: {} },
  { name: 'clipped scene, its points', answers: data('clipped.replies'),
    files: { 'clipped.zh': data('clipped.zh') } },
  // Names and a step command in cp932, as a Japanese machine types them,
  // and two pieces.
  { name: 'cp932 names and step command', files: {},
    answers: bytes('\x94\x77\x8c\x69.MU\n%d%s\x83\x5c.MU\n' + '\n'.repeat(5) + '2\n' + '\n'.repeat(11) + 'P:R8;\x81\x40\x8b\x78\n') },
];

for (const scene of scenes) {
  test(`the module reads back the native script as korvex-preview --replies does: ${scene.name}`, async () => {
    const want = native(scene.answers, scene.files);
    assert.equal(want.status, 0, 'korvex-preview --replies');
    const found = (await createKorvex()).sceneFromScript(want.script, 'SCENE');
    assert.ok(found.recovered, found.recovered ? '' : `not recovered: line ${found.departure.line}`);
    assert.deepEqual(found.replies, want.replies);
    assert.deepEqual(found.coordinates, want.coordinates);
    // The module's own dialogue on them writes the script again.
    const files = found.coordinates === null ? [] : [{ name: 'SCENE.zh', bytes: found.coordinates }];
    const run = (await createKorvex()).runDialogue({ args: ['AGAIN'], answers: found.replies, files, atEnd: 'eof' });
    const again = run.files.find((file) => latin1(file.name) === 'AGAIN.mml');
    assert.equal(run.exitCode, 0);
    assert.deepEqual(again && again.bytes, want.script);
  });
}

test('a script changed by hand departs at the line native korvex-preview names', async () => {
  // The draw of step 2 a row lower.
  const edit = (script) => bytes(latin1(script)
    .replace('G:Transfer(2,0,0,319,199,1,128,79,64);', 'G:Transfer(2,0,0,319,199,1,128,80,64);'));
  const want = native(data('default.replies'), {}, edit);
  assert.equal(want.status, 1);
  assert.equal(want.replies, null, 'native korvex-preview writes no replies');
  const found = (await createKorvex()).sceneFromScript(want.script, 'SCENE');
  assert.equal(found.recovered, false);
  assert.equal(found.departure.line, Number(/^SCENE\.mml:(\d+):/.exec(want.out)[1]));
  assert.equal(found.departure.kind, 'text');
  assert.equal(latin1(found.departure.expected), 'G:Transfer(2,0,0,319,199,1,128,79,64);\r\n');
  assert.equal(latin1(found.departure.found), 'G:Transfer(2,0,0,319,199,1,128,80,64);\r\n');
  assert.ok(found.nearest.replies instanceof Uint8Array, 'the nearest answers come along');
});

test('a departing line of 32 MiB comes over as its first KiB and its line end', async () => {
  const line = 'G:Display(0);' + '\xff'.repeat((32 << 20) - 20);
  for (const end of ['\n', '']) {
    const found = (await createKorvex()).sceneFromScript(bytes(line + end), 'SCENE');
    assert.equal(found.recovered, false);
    assert.equal(found.departure.line, 1);
    assert.equal(latin1(found.departure.found), line.slice(0, 1024) + end);
    assert.ok(found.departure.why.length <= 4096 + 3);
  }
});
