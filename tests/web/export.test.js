// The page's GIF export outside the browser: the name it gives the GIF
// (web/export-view.js) and where the export of build/web/korvex-pages.js
// stops short, each held to korvex-preview (build/default/korvex-preview) on
// the same script: the file it names, and the line and limit its refusal
// says. (The frames themselves are held to korvex-preview's in
// tests/preview_gif_writer_test.cc and, from the page, in export_test.py.)
//
//   node --test tests/web/     (after the web and default builds)
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

const exportView = require('../../web/export-view.js');

const root = path.join(__dirname, '..', '..');
const createKorvexPages = require(path.join(root, 'build', 'web', 'korvex-pages.js'));
const preview = path.join(root, 'build', 'default', 'korvex-preview');

// korvex-preview on `script` (text) saved as `name` in a fresh folder, with
// `options`; its exit code, error text and the files it left beside it.
function runPreview(name, script, options = []) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'korvex-export-'));
  try {
    fs.writeFileSync(path.join(dir, name), script);
    const run = spawnSync(preview, [...options, '--', name], { cwd: dir, encoding: 'utf8' });
    return { status: run.status, err: run.stderr, files: fs.readdirSync(dir).filter((f) => f !== name) };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

const lines = (list) => list.map((line) => line + '\r\n').join('');

test('the GIF is named as korvex-preview names it', () => {
  const script = lines(['G:Display(0);']);
  for (const name of ['SCENE1.mml', 'SCENE', 'A.B.mml', '.hidden', 'A.', '..x', 'x.MML']) {
    const { status, files } = runPreview(name, script);
    assert.equal(status, 0, name);
    assert.deepEqual([exportView.gifName(name)], files, name);
  }
  assert.equal(exportView.gifName('out/SCENE1.mml'), 'SCENE1.gif');
});

// The export of `script` in steps of `step` lines: what the last step said,
// the line it stopped at, and the limit of that refusal.
async function exportOf(script, frameMs = 100, scale = 1, step = 500) {
  const m = await createKorvexPages();
  const bytes = Buffer.from(script, 'latin1');
  const at = m._player_memory(bytes.length);
  m.HEAPU8.set(bytes, at);
  const count = m._player_export_start(at, bytes.length, frameMs, scale);
  m._free(at);
  let made = count < 0 ? -1 : 0;
  while (made === 0) made = m._player_export_step(step);
  const stoppedAt = m._player_export_stopped_at();
  const limit = made >= 2 ? m._player_export_limit(made - 2) : null;
  const size = m._player_export_size();
  m._player_export_end();
  return { count, made, stoppedAt, limit, size };
}

test('an export stops short where korvex-preview does, at the same limits', async () => {
  const load = ['G:Active(1);', 'G:Mu(BACK.MU);', 'G:Active(2);', 'G:Mu(PARTS.MU);'];
  // Flips between two whole different pages: each frame changes the
  // whole screen.
  const flips = lines([...load, 'G:Transfer(2,0,0,639,399,0,0,0);',
    ...Array.from({ length: 1100 }, () => ['G:Display(0);', 'G:Display(1);']).flat()]);
  // Whole-page copies far beyond the work a script may ask for.
  const work = lines([...load, ...Array(17000).fill('G:Transfer(1,0,0,639,399,0,0,0);'), 'G:Display(0);']);
  const cases = [
    { script: flips, made: 3, said: /by line (\d+) the animation changes more than (\d+) whole screens'/ },
    { script: work, made: 2, said: /by line (\d+) the script asks for more than (\d+) whole pages'/ },
  ];
  for (const { script, made, said } of cases) {
    const page = await exportOf(script);
    assert.equal(page.made, made);
    assert.equal(page.size, 0);
    const native = runPreview('S.mml', script);
    assert.equal(native.status, 2);
    assert.deepEqual(native.files, []);
    const [, line, limit] = native.err.match(said);
    assert.deepEqual([page.stoppedAt, page.limit], [Number(line), Number(limit)]);
  }
});

test('a whole export, and frame times and scales korvex-preview refuses', async () => {
  const script = lines(['G:Active(1);', 'G:Mu(BACK.MU);', 'G:Display(1);']);
  const made = await exportOf(script, 100, 1, 1);
  assert.equal(made.made, 1);
  assert.ok(made.size > 0);
  for (const [frameMs, scale] of [[9, 1], [655351, 1], [100, 0], [100, 9]]) {
    assert.equal((await exportOf(script, frameMs, scale)).count, -1, `${frameMs} ms, scale ${scale}`);
    assert.equal(runPreview('S.mml', script, ['--delay', String(frameMs), '--scale', String(scale)]).status, 2);
  }
});
