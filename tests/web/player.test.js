// The page's player (build/web/korvex-pages.js) on korvex's own scripts:
// every frame, shown in any order from the states it keeps, is the frame a
// replay from the first line shows; an edited script plays only from its
// first changed line; the kept states stay within their bound; the closing
// frame is decided once the end is played; the frame strip's pictures and
// the piece's landings are those of the frame's screen.
//
//   node --test tests/web/     (after the web and default builds)
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

const root = path.join(__dirname, '..', '..');
const createKorvexPages = require(path.join(root, 'build', 'web', 'korvex-pages.js'));
const native = path.join(root, 'build', 'default', 'korvex');
const kScreenBytes = 640 * 400 * 4;

// korvex's script for the default piece over `points` (a coordinate file).
function script(points) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'korvex-player-'));
  try {
    fs.writeFileSync(path.join(dir, 'way.zh'), points.map(([x, y]) => `${x} ${y}\n`).join(''));
    const replies = ['BACK.MU', 'PARTS.MU', '', '', '', '', '', '', '', 'N', 'way.zh', ''];
    const run = spawnSync(native, ['SCENE1'], { cwd: dir, input: replies.map((r) => r + '\n').join('') });
    assert.equal(run.status, 0, String(run.stdout));
    return new Uint8Array(fs.readFileSync(path.join(dir, 'SCENE1.mml')));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

const inside = (count, shift = 0) => Array.from({ length: count }, (_, n) => [(n * 37 + shift) % 320, (n * 53 + shift) % 200]);

function load(m, bytes) {
  const at = m._player_memory(bytes.length);
  m.HEAPU8.set(bytes, at);
  const frames = m._player_load(at, bytes.length);
  m._free(at);
  return frames;
}

function finish(m) {
  for (let n = 0; n < 100000; ++n) {
    const frames = m._player_finish(1 << 20);
    if (frames >= 0) return frames;
  }
  throw new Error('the end was never reached');
}

// Copies out what a call put in the module's memory (which a call may grow).
const taken = (m, at, size) => m.HEAPU8.slice(at, at + size);
const screen = (m, frame) => taken(m, m._player_show(frame), kScreenBytes);
const hash = (bytes) => crypto.createHash('sha1').update(bytes).digest('hex');

// A replay from the first line: no state kept, a script played from its
// start for every frame asked.
async function straight(bytes) {
  const m = await createKorvexPages();
  m._player_keep_at_most(0);
  const frames = [];
  load(m, bytes);
  const count = finish(m);
  for (let f = 0; f < count; ++f) {
    load(m, new Uint8Array(0));
    load(m, bytes);
    frames.push(hash(screen(m, f)));
  }
  return frames;
}

// Every frame in a random order, each then the one before it and itself
// again, against `want`; the kept states stay within `bound`.
function expectEveryFrame(m, want, bound, seed) {
  assert.equal(finish(m), want.length);
  const order = want.map((_, f) => f);
  let random = seed;
  for (let n = order.length - 1; n > 0; --n) {
    random = (random * 1103515245 + 12345) % 2147483648;
    const k = random % (n + 1);
    [order[n], order[k]] = [order[k], order[n]];
  }
  for (const frame of order) {
    for (const f of [frame, Math.max(frame - 1, 0), frame]) {
      assert.equal(hash(screen(m, f)), want[f], `frame ${f}`);
      assert.ok(m._player_kept(1) <= bound, `${m._player_kept(1)} bytes kept`);
    }
  }
}

test('every frame in any order is the frame a replay from the start shows, within the bound', async () => {
  const bytes = script(inside(60));
  const want = await straight(bytes);
  assert.equal(want.length, 63);
  for (const bound of [32 << 20, 3 << 20]) {
    const m = await createKorvexPages();
    m._player_keep_at_most(bound);
    assert.equal(load(m, bytes), 63);
    expectEveryFrame(m, want, bound, bound);
    assert.ok(m._player_kept(0) > 0);
  }
});

test('an edited script keeps what its unchanged first lines played', async () => {
  const before = script(inside(60));
  const points = inside(60);
  points[58] = [3, 4];
  const after = script(points);
  const m = await createKorvexPages();
  load(m, before);
  const count = finish(m);
  for (let f = 0; f < count; ++f) screen(m, f);
  assert.equal(load(m, after), count);
  // The frame before the changed step: from a state kept, a little work.
  const shown = count - 5;
  const fresh = await createKorvexPages();
  load(fresh, after);
  assert.equal(hash(screen(m, shown)), hash(screen(fresh, shown)));
  assert.ok(m._player_kept(2) * 10 < fresh._player_kept(2), `${m._player_kept(2)} against ${fresh._player_kept(2)}`);
  expectEveryFrame(m, await straight(after), 32 << 20, 7);
  // Back to the first script, and a middle point moved.
  load(m, before);
  expectEveryFrame(m, await straight(before), 32 << 20, 8);
  points[30] = [300, 0];
  const middle = script(points);
  load(m, middle);
  expectEveryFrame(m, await straight(middle), 32 << 20, 9);
});

test('the closing frame waits for the end, and its transfers then belong to the frame before', async () => {
  const m = await createKorvexPages();
  const unchanged = new Uint8Array(Buffer.from('G:Display(0);\r\nG:Transfer(1,0,0,9,9,0,0,0);\r\n', 'latin1'));
  assert.equal(load(m, unchanged), 3);
  const transferFrame = () => {
    const at = m._player_transfers();
    return new Int32Array(m.HEAPU8.buffer, at, 11)[0];
  };
  assert.equal(transferFrame(), 2);
  assert.equal(finish(m), 2);
  assert.equal(transferFrame(), 1);
  const lines = m._player_frame_lines();
  assert.deepEqual([...new Int32Array(m.HEAPU8.buffer, lines, 2)], [0, 1]);
  // The default scene's closing section puts back the background on the
  // screen: its frame is there.
  const defaults = script([[0, 0], [63, 39], [126, 79]]);
  assert.equal(load(m, defaults), 6);
  assert.equal(finish(m), 6);
});

test('a frame strip picture is the mean of the screen, and the landings lie on it', async () => {
  const m = await createKorvexPages();
  const bytes = script(inside(8));
  const count = load(m, bytes);
  for (let f = 0; f < count; ++f) {
    const full = screen(m, f);
    const small = taken(m, m._player_thumbnail(f, 8), 80 * 50 * 4);
    for (let y = 0; y < 50; ++y) {
      for (let x = 0; x < 80; ++x) {
        for (let c = 0; c < 3; ++c) {
          let sum = 0;
          for (let dy = 0; dy < 8; ++dy) for (let dx = 0; dx < 8; ++dx) sum += full[((y * 8 + dy) * 640 + x * 8 + dx) * 4 + c];
          assert.equal(small[(y * 80 + x) * 4 + c], Math.floor(sum / 64), `frame ${f} (${x},${y})`);
        }
        assert.equal(small[(y * 80 + x) * 4 + 3], 255);
      }
    }
    const land = taken(m, m._player_landings(f, 1), kScreenBytes);
    let solid = 0;
    for (let n = 0; n < 640 * 400; ++n) {
      if (land[n * 4 + 3] === 0) continue;
      assert.equal(land[n * 4 + 3], 255);
      ++solid;
      for (let c = 0; c < 3; ++c) assert.equal(land[n * 4 + c], full[n * 4 + c], `frame ${f} pixel ${n}`);
    }
    // Each step's frame shows its piece, 320 x 200 less the see-through holes.
    if (f >= 2 && f < count - 1) assert.ok(solid > 60000 && solid < 64000, `frame ${f}: ${solid}`);
    else assert.equal(solid, 0, `frame ${f}`);
  }
});
